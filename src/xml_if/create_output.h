// Output documents of zemlo-xml.
#ifndef ZEMLO_XML_CREATE_OUTPUT_H
#define ZEMLO_XML_CREATE_OUTPUT_H

namespace zemlo {

// Text of a real value for the output documents: "%e" form for values below
// 0.001 other than zero (so every negative value), "%f" form otherwise. Each
// call returns a text of its own, never freed.
char* ext_to_string(double value);

}  // namespace zemlo

#endif
