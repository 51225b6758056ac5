// zemlo_xml_analysis: placeholder until its builder lands.
