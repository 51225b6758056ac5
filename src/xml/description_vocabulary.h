// The names a system description may use, and the strict reading of it: an
// element, attribute, text or processing instruction that the front end
// does not read is refused at its place in the user's file, with the nearest
// known name, instead of being skipped without a word. Each builder gives
// the vocabulary of its own section; the model unit joins them under
// <system>.
#ifndef ZEMLO_XML_DESCRIPTION_VOCABULARY_H
#define ZEMLO_XML_DESCRIPTION_VOCABULARY_H

#include <libxml/tree.h>

#include <vector>

namespace zemlo {

// One element: its attributes and the elements it holds. An element read
// once (getFirstChild) that is repeated with other attribute values would
// lose the later ones, so it is refused, naming both places; one that
// repeats (a list, as task or item) may appear any number of times.
struct vocabulary_t {
  enum repetition_t { ONCE, REPEATS };
  const char* element;
  std::vector<const char*> attributes;
  std::vector<vocabulary_t> children;
  repetition_t repetition = ONCE;
};

// The vocabulary of the elements that hold a time in "value" and "unit".
vocabulary_t time_vocabulary(const char* element);

// Refuses (an error report at the place of the fault) the first name below
// root, root included, that the vocabulary does not hold. False after the
// error.
bool check_vocabulary(const xmlNode* root, const vocabulary_t& vocabulary);

// The closest of the known names to name, for "did you mean" hints; null
// when none is close.
const char* nearest_name(const char* name, const std::vector<const char*>& known);

}  // namespace zemlo

#endif
