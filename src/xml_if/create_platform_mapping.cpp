/*
 * Binds schedulers to processing elements as the map_rtos elements of the description say. The
 * pass needs both vectors filled beforehand, so it runs after the software and hardware platforms
 * exist. It selects the elements by XPath, resolves the two names of each by a linear search and
 * hands the processing element found to the scheduler. An element that cannot be resolved is
 * reported and passed over, while an empty vector or an empty selection ends the pass.
 */
#include "create_platform_mapping.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "processing_element.h"
#include "report.h"
#include "scheduler.h"

namespace zemlo {

namespace {

const char* const msg_type = "ZemLO-XML";

void error(const std::string& text, const char* type = msg_type) { ZEMLO_REPORT(sc_core::SC_ERROR, type, text); }

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The first match wins when two elements share a name, and null entries are passed over. A null
// name is answered at once because strcmp cannot take one.
template <class element_t>
element_t* first_named(std::vector<element_t*>& elements, const char* name) {
  if (name == nullptr) return nullptr;
  for (element_t* e : elements)
    if (e != nullptr && std::strcmp(e->name(), name) == 0) return e;
  return nullptr;
}

}  // namespace

scheduler* getRTOSByName(std::vector<scheduler*>& RTOS_vec, const char* name) {
  scheduler* found = first_named(RTOS_vec, name);
  if (found == nullptr)
    error(std::string("RTOS mapping failed. No RTOS instance called") + (name != nullptr ? name : "") +
          "was found.\nPlease, check that it has been declared in the SW platform section.");
  return found;
}

processing_element* getPEByName(std::vector<processing_element*>& PE_cluster, const char* name) {
  processing_element* found = first_named(PE_cluster, name);
  if (found == nullptr)
    error(std::string("RTOS mapping failed. No processing element instance called ") + (name != nullptr ? name : "") +
          "was found.\nPlease, check that it has been declared in the HW platform section.");
  return found;
}

xmlXPathObject* getRTOS2PEMappings(xmlDoc* doc) {
  // getNodeSet gives either null or a set with at least one node, so a non-null result can be
  // indexed directly. The caller has to free it.
  xmlXPathObject* mappings = getNodeSet(doc, "/system/platform/platform_mapping/map_rtos");
  if (mappings == nullptr)
    error("Mapping of SW platform to HW platform failed. No RTOS mapping was read in the XML input.");
  return mappings;
}

void create_platform_mapping(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec,
                             std::vector<processing_element*>& PE_cluster) {
  // Both vectors are tested before the XPath query, so these early returns have no selection to
  // free.
  if (RTOS_vec.empty()) {
    error(
        "Creation of mapping from SW platform to HW platform failed.\tNo RTOS intance loaded by the XML front-end. "
        "Please, check that the create_platform_mapping function is called after the create_sw_platform function.");
    return;
  }
  if (PE_cluster.empty()) {
    error(
        "Creation of mapping from SW platform to HW platform failed.\nNo PE loaded by the XML front-end. Please, "
        "check that the create_platform_mapping function is called after the create_HW_platform function.",
        "Zemlo-XML");
    return;
  }
  xmlXPathObject* mappings = getRTOS2PEMappings(doc);
  if (mappings == nullptr) return;
  if (global_zemlo_xml_verbosity) std::puts("zemlo-XML INFO: Platform mapping...");

  for (int i = 0; i < mappings->nodesetval->nodeNr; ++i) {
    xmlNode* map = mappings->nodesetval->nodeTab[i];
    // The attribute may go through the parameter table: source="_r" yields the value of parameter
    // r, and the lookup below sees that value.
    const char* source = text(xmlGetValueGen(map, "source"));
    if (source == nullptr) {
      error(
          "Mapping of SW platform to HW platform failed. A map_rtos element has no source attribute (the RTOS to "
          "map).");
      continue;
    }
    const char* target = text(xmlGetValueGen(map, "target"));
    if (target == nullptr) {
      error(std::string("Mapping of SW platform to HW platform failed. The map_rtos element of RTOS ") + source +
            " has no target attribute (the processing element to map it onto).");
      continue;
    }
    // Both names are looked up before either result is tested, so an element with two unknown
    // names gets two reports when the first one returns.
    scheduler* sched = getRTOSByName(RTOS_vec, source);
    processing_element* pe = getPEByName(PE_cluster, target);
    if (sched == nullptr || pe == nullptr) continue;
    sched->map_to(pe);
    if (global_zemlo_xml_verbosity)
      std::printf("zemlo-XML INFO: Platform mapping (RTOS) %s -> (PE) %s .\n", source, target);
  }
  // Frees the selection only; the nodes it pointed to belong to the document.
  xmlXPathFreeObject(mappings);
}

}  // namespace zemlo
