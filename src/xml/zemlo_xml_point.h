// One design point: what one run of zemlo-xml does with its command line,
// as a function, so that a program can run it in a process of its own
// (the single run) or in a child of a prepared process (a batch).
#ifndef ZEMLO_XML_ZEMLO_XML_POINT_H
#define ZEMLO_XML_ZEMLO_XML_POINT_H

namespace zemlo {

// Runs the point that the command line (argv[0] is the program's name)
// describes, writes its document and returns its exit status (see the
// head of zemlo_xml_point.cpp). Once per process: it elaborates and
// simulates the kernel.
int run_zemlo_xml_point(int argc, char* argv[]);

// What every run does first and alike (the XML parser's initialisation,
// the vocabulary of descriptions), done once in a process that forks its
// points, so that no point pays for it.
void prepare_zemlo_xml_process();

}  // namespace zemlo

#endif
