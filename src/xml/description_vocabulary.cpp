/*
 * Compares an XML tree with a tree of known names and refuses the first thing that does not fit,
 * such as an unknown name, loose text or a single element given twice with different values.
 * check_vocabulary tests the root, and vocabulary_checker then goes down the document and the
 * vocabulary in step, returning false as soon as it has reported a fault. The reports suggest the
 * nearest known name by edit distance or, failing that, the elements under which the name is
 * known.
 */
#include "description_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "zemlo_xml_utils.h"

namespace zemlo {

// The common shape of elements that hold a time, so that their attribute names are written in one
// place.
vocabulary_t time_vocabulary(const char* element) { return {element, {"value", "unit"}, {}}; }

namespace {

// Edit distance with adjacent transpositions, letter case ignored: "perod",
// "Period" and "peirod" are all one edit from "period".
std::size_t edit_distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i letters of a and the first j of b. Row 0 and
  // column 0 compare with an empty string, which costs one edit per letter.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  auto same = [](char x, char y) {
    // tolower is defined for unsigned char values, and a plain char can be negative for bytes
    // outside ASCII, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // A swap of neighbours costs one edit. For "peirod" and "period" at i = j = 4, the crossed
      // letters match and d[2][2] + 1 gives 1, where two substitutions would give 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// Gives "a", "a and b" or "a, b and c". An empty list gives an empty string, so callers test for
// that case and word it differently.
std::string listed(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::vector<const char*> element_names(const vocabulary_t& v) {
  std::vector<const char*> names;
  for (const vocabulary_t& child : v.children) names.push_back(child.element);
  return names;
}

std::string hint(const char* name, const std::vector<const char*>& known) {
  const char* nearest = nearest_name(name, known);
  return nearest != nullptr ? std::string(" Did you mean ") + nearest + "?" : "";
}

// The elements of the whole vocabulary under which an element of that name
// is known, for an element written at the wrong level.
void parents_knowing(const vocabulary_t& v, const std::string& name, std::vector<const char*>& parents) {
  for (const vocabulary_t& child : v.children) {
    // find compares pointers, not letters. Copies of one vocabulary share the pointer of their
    // name, so scheduler_policy, which stands under two schedulers, is listed once as the parent
    // of round_robin.
    if (name == child.element && std::find(parents.begin(), parents.end(), v.element) == parents.end())
      parents.push_back(v.element);
    parents_knowing(child, name, parents);
  }
}

bool is_blank(const xmlChar* text) {
  // A null text counts as blank. xmlChar is unsigned, so it can go to isspace without a cast.
  for (const xmlChar* p = text; p != nullptr && *p != 0; ++p)
    if (!std::isspace(*p)) return false;
  return true;
}

// What an element says, for comparing two copies of it: its name, its
// attributes in order of name, and the same of its elements.
std::string canonical(const xmlNode* node) {
  std::vector<std::string> attributes;
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    // libxml2 allocates this string, with entity references replaced by their text, so it is freed
    // once copied.
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    attributes.push_back(std::string(text_of(a->name)) + "=\"" + text_of(value) + "\"");
    xmlFree(value);
  }
  // Makes the written order of attributes irrelevant: value="4" unit="ms" equals unit="ms"
  // value="4".
  std::sort(attributes.begin(), attributes.end());
  std::string out = "<" + std::string(text_of(node->name));
  for (const std::string& a : attributes) out += " " + a;
  out += ">";
  // Child elements keep their order, so copies with the same children in another order count as
  // different. Text and comments are left out.
  for (const xmlNode* child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) out += canonical(child);
  return out + "</" + text_of(node->name) + ">";
}

// As written in messages: the element with its attributes, children left out.
std::string shown(const xmlNode* node) {
  const std::string whole = canonical(node);
  return whole.substr(0, whole.find('>')) + (node->children != nullptr ? ">" : "/>");
}

// Keeps a reference to the vocabulary, which therefore has to outlive the checker;
// check_vocabulary uses it as a temporary within one expression.
class vocabulary_checker {
 public:
  explicit vocabulary_checker(const vocabulary_t& whole) : whole_(whole) {}

  // Expects that the name of node already matches v, which the callers have established.
  // Attributes come first, then the children in document order, each element being checked with
  // its own vocabulary.
  bool check(const xmlNode* node, const vocabulary_t& v) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
      const bool known = std::any_of(v.attributes.begin(), v.attributes.end(),
                                     [&](const char* name) { return equals(a->name, name); });
      if (known) continue;
      const std::string there = v.attributes.empty()
                                    ? " <" + std::string(v.element) + "> takes no attributes."
                                    : " The attributes of <" + std::string(v.element) + "> are " +
                                          listed(v.attributes) + ".";
      ZEMLO_XML_ERROR_AT(node, "Unknown attribute " + std::string(text_of(a->name)) + " of element <" + v.element +
                                   ">." + hint(text_of(a->name), v.attributes) + there);
      return false;
    }
    std::map<std::string, const xmlNode*> first_of_name;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      switch (child->type) {
        case XML_ELEMENT_NODE: {
          const vocabulary_t* known = known_child(v, child->name);
          if (known == nullptr) return refuse_element(child, v);
          const auto first = first_of_name.emplace(text_of(child->name), child).first->second;
          // Comparing with the first copy is enough, since every later one has to equal it. A ONCE
          // element repeated with the same content passes; a period of 4 ms followed by one of 5
          // ms is refused.
          if (first != child && known->repetition == vocabulary_t::ONCE && canonical(first) != canonical(child)) {
            ZEMLO_XML_ERROR_AT(child, "Element <" + std::string(known->element) + "> is given twice in <" +
                                          v.element + "> with different values: " + shown(first) +
                                          at_place_of(first) + " and " + shown(child) + at_place_of(child) +
                                          ". Only the first would be read: give one.");
            return false;
          }
          if (!check(child, *known)) return false;
          break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          // The line breaks and indentation between elements arrive as text nodes and must not
          // count as content.
          if (is_blank(child->content)) break;
          ZEMLO_XML_ERROR_AT(child, "Text '" + trimmed(child->content) + "' in <" + v.element +
                                        "> is not read: a description gives its values in attributes, as in "
                                        "<period value=\"4\" unit=\"ms\"/>.");
          return false;
        case XML_PI_NODE: {
          const std::string name = text_of(child->name);
          const bool element_meant = known_child(v, child->name) != nullptr;
          ZEMLO_XML_ERROR_AT(child, "<?" + name + " " + trimmed(child->content) + "?> in <" + v.element +
                                        "> is a processing instruction, not an element, and is not read." +
                                        (element_meant ? " Write it as the element <" + name + " .../>." : ""));
          return false;
        }
        case XML_COMMENT_NODE:
          break;
        // Entity references that the parser left unexpanded end up here, for example.
        default:
          ZEMLO_XML_ERROR_AT(child, std::string("A node of a kind that a description does not use is in <") +
                                        v.element + ">: only elements, attributes and comments are read.");
          return false;
      }
    }
    return true;
  }

 private:
  // The vocabulary from its root, needed by refuse_element to look for a name at levels other than
  // the current one.
  const vocabulary_t& whole_;

  static const vocabulary_t* known_child(const vocabulary_t& v, const xmlChar* name) {
    for (const vocabulary_t& child : v.children)
      if (equals(name, child.element)) return &child;
    return nullptr;
  }

  static std::string trimmed(const xmlChar* text) {
    std::string s = text_of(text);
    const auto first = s.find_first_not_of(" \t\r\n");
    // Tested before the cut, because substr throws when it starts at npos.
    if (first == std::string::npos) return "";
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    return s.size() > 100 ? s.substr(0, 100) + "..." : s;
  }

  bool refuse_element(const xmlNode* child, const vocabulary_t& v) {
    const std::string name = text_of(child->name);
    const std::vector<const char*> here = element_names(v);
    std::string text = "Unknown element <" + name + "> in <" + v.element + ">.";
    const std::string guess = hint(name.c_str(), here);
    std::vector<const char*> parents;
    parents_knowing(whole_, name, parents);
    // A similar name at this level goes before the same name at another level; the parents are
    // named only when there is no guess.
    if (!guess.empty())
      text += guess;
    else if (!parents.empty())
      text += " <" + name + "> belongs in <" + listed(parents) + ">.";
    text += here.empty() ? " <" + std::string(v.element) + "> holds no elements."
                         : " The elements of <" + std::string(v.element) + "> are " + listed(here) + ".";
    ZEMLO_XML_ERROR_AT(child, text);
    return false;
  }
};

}  // namespace

const char* nearest_name(const char* name, const std::vector<const char*>& known) {
  if (name == nullptr) return nullptr;
  const std::string text = name;
  // Names of a few letters differ in one edit; longer ones in up to a third.
  const std::size_t allowed = std::max<std::size_t>(1, text.size() / 3);
  const char* best = nullptr;
  // One above the limit, so that the strict comparison below still accepts a distance equal to it.
  // A name of nine letters allows 3 edits: 3 is less than 4 and passes, 4 does not.
  std::size_t best_distance = allowed + 1;
  for (const char* candidate : known) {
    const std::size_t d = edit_distance(text, candidate);
    // On a tie the earlier candidate stays, so the order of the known names decides.
    if (d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

bool check_vocabulary(const xmlNode* root, const vocabulary_t& vocabulary) {
  // Without a root there is nothing to compare, and the answer is true; a caller that needs a
  // document has to test for it separately.
  if (root == nullptr) return true;
  // The root is compared here because check looks at the names of children only, not at the name
  // of the node it is given.
  if (!equals(root->name, vocabulary.element)) {
    ZEMLO_XML_ERROR_AT(root, "The root element is <" + std::string(text_of(root->name)) + ">: a system description is a <" +
                                 vocabulary.element + "> element.");
    return false;
  }
  return vocabulary_checker(vocabulary).check(root, vocabulary);
}

}  // namespace zemlo
