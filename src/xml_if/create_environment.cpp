// create_environment: placeholder until its builder lands.
