// zemlo-xml: one design point a run, or many in one prepared process
// (--batch).
#include <systemc>

#include <iostream>
#include <string>

#include "batch_runner.h"
#include "parse_zemlo_xml_command.h"
#include "zemlo_xml_point.h"

int sc_main(int argc, char* argv[]) {
  // --help and --version touch no file, whatever else is asked.
  const std::string batch = std::string("\n") + zemlo::batch_usage();
  if (zemlo::answer_information_request(argc, argv, std::cout, batch.c_str())) return 0;
  if (zemlo::batch_requested(argc, argv))
    return zemlo::run_batch(argc, argv, zemlo::prepare_zemlo_xml_process, zemlo::run_zemlo_xml_point);
  return zemlo::run_zemlo_xml_point(argc, argv);
}
