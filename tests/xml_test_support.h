// Helpers of the front-end tests: XML documents written inline and errors
// caught as the kernel throws them.
#ifndef ZEMLO_XML_TEST_SUPPORT_H
#define ZEMLO_XML_TEST_SUPPORT_H

#include <libxml/parser.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "harness.h"

namespace zt {

// Parses a document held in a string; fails the test when it is malformed.
inline xmlDoc* parse_xml(const std::string& text) {
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "inline.xml", nullptr, 0);
  EXPECT_NE(doc, nullptr) << "fixture does not parse:\n" << text;
  return doc;
}

// A temporary file holding the given text, removed with the object.
struct temp_file {
  std::string path;
  explicit temp_file(const std::string& text) {
    char name[] = "/tmp/zemlo_xml_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path = name;
    std::ofstream(path) << text;
  }
  ~temp_file() { unlink(path.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
};

// The error fn reports, caught as the kernel's default actions throw it;
// severity SC_INFO and empty texts when it reports none.
inline report_record thrown_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const sc_core::sc_report& rep) {
    return {rep.get_severity(), rep.get_msg_type(), rep.get_msg(), rep.get_file_name(), rep.get_line_number()};
  }
  return {sc_core::SC_INFO, "", ""};
}

// The source line a report names: reports of the front end name their own
// statement (a ZEMLO_XML_ macro), not the line of some helper.
inline std::string reported_line(const report_record& r) {
  std::ifstream in(r.file);
  std::string text;
  for (int i = 0; i < r.line && std::getline(in, text);) ++i;
  return text;
}

}  // namespace zt

#endif
