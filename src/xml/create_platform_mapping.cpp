/*
 * Binds each scheduler to the processing element it runs on, following the map_rtos elements of
 * the description. create_platform_mapping looks up both ends by name in the vectors it is given,
 * so schedulers and processing elements have to be loaded first; an empty vector is reported and
 * ends the call. An element that cannot be used is reported and passed over, and the loop goes on
 * with the next one.
 */
#include "create_platform_mapping.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "processing_element.h"
#include "scheduler.h"

namespace zemlo {

scheduler* getRTOSByName(std::vector<scheduler*>& RTOS_vec, const char* name) {
  scheduler* found = find_by_name(RTOS_vec, name);
  // A null name is printed as an empty string, because a std::string cannot be built from a null
  // pointer.
  if (found == nullptr)
    ZEMLO_XML_ERROR(std::string("RTOS mapping failed. No RTOS instance called") + (name != nullptr ? name : "") +
          "was found.\nPlease, check that it has been declared in the SW platform section.");
  return found;
}

processing_element* getPEByName(std::vector<processing_element*>& PE_cluster, const char* name) {
  processing_element* found = find_by_name(PE_cluster, name);
  // Same null guard as in getRTOSByName; the caller gets the null back and has to test it.
  if (found == nullptr)
    ZEMLO_XML_ERROR(std::string("RTOS mapping failed. No processing element instance called ") + (name != nullptr ? name : "") +
          "was found.\nPlease, check that it has been declared in the HW platform section.");
  return found;
}

xmlXPathObject* getRTOS2PEMappings(xmlDoc* doc) {
  xmlXPathObject* mappings = getNodeSet(doc, "/system/platform/platform_mapping/map_rtos");
  if (mappings == nullptr)
    ZEMLO_XML_ERROR("Mapping of SW platform to HW platform failed. No RTOS mapping was read in the XML input.");
  return mappings;
}

void create_platform_mapping(xmlDoc* doc, std::vector<scheduler*>& RTOS_vec,
                             std::vector<processing_element*>& PE_cluster) {
  if (RTOS_vec.empty()) {
    ZEMLO_XML_ERROR(
        "Creation of mapping from SW platform to HW platform failed.\tNo RTOS intance loaded by the XML front-end. "
        "Please, check that the create_platform_mapping function is called after the create_sw_platform function.");
    return;
  }
  if (PE_cluster.empty()) {
    ZEMLO_XML_ERROR("Creation of mapping from SW platform to HW platform failed.\nNo PE loaded by the XML front-end. Please, "
        "check that the create_platform_mapping function is called after the create_HW_platform function.");
    return;
  }
  xmlXPathObject* mappings = getRTOS2PEMappings(doc);
  if (mappings == nullptr) return;
  ZEMLO_XML_PUTS("zemlo-XML INFO: Platform mapping...");

  // An RTOS runs on one processing element: a second one would replace the
  // first without a word.
  std::map<std::string, xmlNode*> mapping_of_rtos;
  for (int i = 0; i < mappings->nodesetval->nodeNr; ++i) {
    xmlNode* map = mappings->nodesetval->nodeTab[i];
    const description_place_t place(map);
    const char* source = reinterpret_cast<const char*>(xmlGetValueGen(map, "source"));
    if (source == nullptr) {
      ZEMLO_XML_ERROR(
          "Mapping of SW platform to HW platform failed. A map_rtos element has no source attribute (the RTOS to "
          "map).");
      continue;
    }
    const char* target = reinterpret_cast<const char*>(xmlGetValueGen(map, "target"));
    if (target == nullptr) {
      ZEMLO_XML_ERROR(std::string("Mapping of SW platform to HW platform failed. The map_rtos element of RTOS ") + source +
            " has no target attribute (the processing element to map it onto).");
      continue;
    }
    scheduler* sched = getRTOSByName(RTOS_vec, source);
    processing_element* pe = getPEByName(PE_cluster, target);
    // Both lookups have run by now, so an element with two wrong names gets a report for each.
    if (sched == nullptr || pe == nullptr) continue;
    // emplace keeps the entry already there: earlier is this very element the first time an RTOS
    // appears, and the older element on a repeat. With R to P1 and then R to P2, the second pass
    // gets the P1 element back.
    const auto earlier = mapping_of_rtos.emplace(source, map).first->second;
    xmlChar* earlier_target = xmlGetValueGen(earlier, "target");
    // Repeating the same pair is accepted and simply maps again. Only a different target is
    // refused, and then the first mapping stays in force.
    if (earlier != map && !equals(earlier_target, target)) {
      ZEMLO_XML_ERROR(std::string("RTOS mapping failed. RTOS ") + source + " is mapped to two processing elements, " +
                      text_of(earlier_target) + at_place_of(earlier) + " and " + target + at_place_of(map) +
                      ": an RTOS runs on one processing element.");
      continue;
    }
    sched->map_to(pe);
    ZEMLO_XML_PRINTF("zemlo-XML INFO: Platform mapping (RTOS) %s -> (PE) %s .\n", source, target);
  }
  // Frees the result object and its node list; the nodes themselves belong to the document.
  xmlXPathFreeObject(mappings);
}

vocabulary_t platform_mapping_vocabulary() {
  // Both levels may repeat, matching the XPath query, which gathers map_rtos elements across
  // several platform_mapping sections.
  return {"platform_mapping", {}, {{"map_rtos", {"source", "target"}, {}, vocabulary_t::REPEATS}},
          vocabulary_t::REPEATS};
}

}  // namespace zemlo
