// Hardware platform of the XML front end: processing elements, generic
// networks and TDMA buses, and the connections between them.
#ifndef ZEMLO_XML_CREATE_HW_PLATFORM_H
#define ZEMLO_XML_CREATE_HW_PLATFORM_H

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <vector>

#include "description_vocabulary.h"
#include "zemlo_xml_utils.h"

namespace zemlo {

class processing_element;
class phy_comm_res_t;
class tdma_bus;

// Creates the processing elements (appended in document order to
// PE_cluster) and the communication resources of
// /system/platform/HW_platform/HW_Architecture, and connects them.
void create_HW_platform(xmlDoc* doc, std::vector<processing_element*>& PE_cluster);

// Configures a TDMA bus from the parameter children of its comm_res element.
void read_and_set_tdma_bus_attributes(tdma_bus* tdma_bus_p, xmlNode* node, xmlDoc* doc);

// Connects the processing elements named by the HW_Connection descendants of
// a comm_res element to the resource; a TDMA bus then allocates their slots.
void hw_connections_from_node(const char* ComResName_par, const char* ComResType_par, phy_comm_res_t* commres_p,
                              xmlNode* node, xmlDoc* doc);

// Readers of one PE element (or of its children). pe_name names the PE in
// messages; when null, the element's own "name" is used.
unsigned getCPI(xmlDoc* doc, xmlNode* pe, const char* pe_name = nullptr);
bool has_freq(xmlNode* pe);
double readFreqMHz(xmlDoc* doc, xmlNode* freq, const char* pe_name = nullptr);
// 0 when the PE element has no "freq" child.
double get_freq_MHz(xmlDoc* doc, xmlNode* pe, const char* pe_name = nullptr);
bool has_netif_flag(xmlNode* pe);
xmlNode* get_netif_node(xmlNode* pe);
bool read_netif_flag(xmlDoc* doc, xmlNode* netif);
bool has_tx_buffer_size(xmlNode* netif);
xmlNode* get_tx_buffer_size_node(xmlNode* netif);

// Node sets of the PE and comm_res elements (null when empty), and counts.
bool ThereIsPEs(xmlDoc* doc);
xmlXPathObject* getPEs(xmlDoc* doc);
int getNumberOfPEs(xmlDoc* doc);
bool ThereIsCommResources(xmlDoc* doc);
xmlXPathObject* getCommResources(xmlDoc* doc);
int getNumberOfCommResources(xmlDoc* doc);

// HW_Connection descendants of one comm_res element (null when none).
bool ThereIsHWConnectionsInNode(xmlDoc* doc, xmlNode* node);
xmlXPathObject* getHWConnectionsFromNode(xmlDoc* doc, xmlNode* node);
int getNumberOfHWConnections(xmlDoc* doc, xmlNode* node);

// The names of the HW_platform section.
vocabulary_t hw_platform_vocabulary();

}  // namespace zemlo

#endif
