// create_app_to_platform_mapping: placeholder until its builder lands.
