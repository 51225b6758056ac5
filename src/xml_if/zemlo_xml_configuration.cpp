// zemlo_xml_configuration: placeholder until its builder lands.
