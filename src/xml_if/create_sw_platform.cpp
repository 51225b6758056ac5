// create_sw_platform: placeholder until its builder lands.
