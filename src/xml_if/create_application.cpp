// create_application: placeholder until its builder lands.
