// create_platform_mapping: placeholder until its builder lands.
