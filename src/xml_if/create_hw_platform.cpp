// create_hw_platform: placeholder until its builder lands.
