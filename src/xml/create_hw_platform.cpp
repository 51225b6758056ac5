/*
 * Turns the hardware part of the XML description into simulation objects: processing elements
 * first, then generic networks and TDMA buses, then the links between them. create_HW_platform
 * drives the work. It finds elements by XPath, builds one object per accepted element and hands
 * the element to small readers that parse and check its children. Connections refer to PEs by name
 * through the shared map PEref_by_name, so the PEs must exist before a resource is read. A faulty
 * value is reported and usually leaves the object's setting as it was, or falls back to a default,
 * so that reading goes on and later errors are reported too.
 */
#include "create_hw_platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "comm_res/buses/tdma_bus.h"
#include "comm_res/phy_comm_res_t.h"
#include "global_elements.h"
#include "network_interface.h"
#include "processing_element.h"

namespace zemlo {

namespace {

// Absolute paths that match under every HW_platform and HW_Architecture of the document, so the
// elements of several such sections end up in one node set.
const char* const pe_xpath = "/system/platform/HW_platform/HW_Architecture/PE";
const char* const comm_res_xpath = "/system/platform/HW_platform/HW_Architecture/comm_res";
// Bound for parsed integers and, divided by 8, for sizes given in bytes that are stored as bits.
const unsigned int max_unsigned = std::numeric_limits<unsigned int>::max();

// A decimal integer that fits an unsigned int.
bool parse_unsigned(const xmlChar* value, unsigned int& out) {
  // Parsed in a wider type with the limit passed along, so the cast below cannot cut off high
  // bits. On failure out keeps the caller's value.
  unsigned long long n = 0;
  if (!parse_unsigned_decimal(text_of(value), max_unsigned, n)) return false;
  out = static_cast<unsigned int>(n);
  return true;
}

// Name of a PE in messages of the public readers: the given one, else the
// element's literal "name".
std::string pe_label(xmlNode* pe, const char* pe_name) {
  // The given name wins even if the element has another one. Otherwise xmlGetProp returns a copy
  // that belongs to this function, so its text is moved into a std::string before it is freed.
  if (pe_name != nullptr) return pe_name;
  xmlChar* attr = pe != nullptr ? xmlGetProp(pe, as_xml("name")) : nullptr;
  if (attr == nullptr) return "(without name)";
  std::string label = text_of(attr);
  xmlFree(attr);
  return label;
}

// Accepts null, so callers need no test of their own. Freeing an XPath result releases the set
// only; the nodes stay part of the document.
xmlXPathObject* free_and_null(xmlXPathObject* obj) {
  if (obj != nullptr) xmlXPathFreeObject(obj);
  return nullptr;
}

// Consumes its argument: the set is freed here and must not be used afterwards. The number is read
// before the free, and a null set counts as 0.
int count_of(xmlXPathObject* obj) {
  const int n = obj != nullptr ? obj->nodesetval->nodeNr : 0;
  free_and_null(obj);
  return n;
}

// First child named first, else first child named second.
xmlNode* first_of(xmlNode* node, const char* first, const char* second) {
  // The choice goes by name, not by document order: with first = "n_channels" and second =
  // "slots_number", n_channels is taken even when slots_number stands before it. A null second
  // means there is no alternative.
  xmlNode* found = getFirstChild(node, first);
  return found != nullptr ? found : (second != nullptr ? getFirstChild(node, second) : nullptr);
}

}  // namespace

// ---------------------------------------------------------------- node sets

bool ThereIsPEs(xmlDoc* doc) { return getNumberOfPEs(doc) > 0; }
// The caller owns the returned set and must free it with xmlXPathFreeObject, as create_HW_platform
// does; count_of does so for the counting functions. The same holds for the two getters below.
xmlXPathObject* getPEs(xmlDoc* doc) { return getNodeSet(doc, pe_xpath); }
int getNumberOfPEs(xmlDoc* doc) { return count_of(getPEs(doc)); }
bool ThereIsCommResources(xmlDoc* doc) { return getNumberOfCommResources(doc) > 0; }
xmlXPathObject* getCommResources(xmlDoc* doc) { return getNodeSet(doc, comm_res_xpath); }
int getNumberOfCommResources(xmlDoc* doc) { return count_of(getCommResources(doc)); }

// Searches below the given element only, so the connections of one comm_res are not mixed with
// those of another.
xmlXPathObject* getHWConnectionsFromNode(xmlDoc* doc, xmlNode* node) {
  if (doc == nullptr || node == nullptr) return nullptr;
  return descendants_named(node, "HW_Connection");
}

bool ThereIsHWConnectionsInNode(xmlDoc* doc, xmlNode* node) { return getNumberOfHWConnections(doc, node) > 0; }
int getNumberOfHWConnections(xmlDoc* doc, xmlNode* node) { return count_of(getHWConnectionsFromNode(doc, node)); }

// ---------------------------------------------------------------- PE readers

unsigned getCPI(xmlDoc*, xmlNode* pe, const char* pe_name) {
  // Falls back to 1 in each case that yields no usable number, so the caller can set the result
  // without a test. A missing element is only an information, a missing value a warning, and a
  // malformed or zero value an error.
  xmlNode* cpi = getFirstChild(pe, "CPI");
  if (cpi == nullptr) {
    ZEMLO_XML_PRINTF("zemlo-XML INFO: No CPI specified for PE.");
    ZEMLO_XML_PUTS("ZemLO will assign CPI=1 by default.");
    return 1;
  }
  // While this object is in scope, messages are tied to the CPI element instead of the enclosing
  // PE. The other readers use the same device.
  const description_place_t place(cpi);
  xmlChar* value = xmlGetValueGen(cpi, "value");
  // Text obtained from xmlGetValueGen is not freed by the readers here, whereas text obtained from
  // xmlGetProp is.
  if (value == nullptr) {
    ZEMLO_XML_PRINTF("zemlo-xml WARNING: CPI specified, but not value attribute given.");
    ZEMLO_XML_PUTS("ZemLO-xml will assign CPI=1 by default.");
    return 1;
  }
  // No instruction takes no cycles: a CPI of 0 would make every execution
  // time derived from instruction counts zero.
  unsigned int n = 0;
  if (!parse_unsigned(value, n) || n == 0) {
    ZEMLO_XML_ERROR(value_label("CPI value", text_of(value)) + " of PE " + pe_label(pe, pe_name) + " " +
                    number_fault(text_of(value), "a positive decimal integer") + ".");
    return 1;
  }
  return n;
}

bool has_freq(xmlNode* pe) { return hasChild(pe, "freq"); }

// Gives 0.0 for each refused input. A valid frequency is above zero, so callers can use 0.0 as the
// mark of an error that has already been reported.
double readFreqMHz(xmlDoc*, xmlNode* freq, const char* pe_name) {
  const description_place_t place(freq);
  xmlChar* value = xmlGetValueGen(freq, "value");
  if (value == nullptr) {
    ZEMLO_XML_ERROR("Frequency specification without value.");
    return 0.0;
  }
  // The reader gets the freq element only, so the PE is reached through its parent when no name is
  // passed.
  const std::string pe = pe_label(freq != nullptr ? freq->parent : nullptr, pe_name);
  double number = 0.0;
  // Written as !(number > 0.0) rather than number <= 0.0 so that a NaN, for which every comparison
  // is false, is refused as well.
  if (!parse_real_decimal(text_of(value), number) || !(number > 0.0)) {
    ZEMLO_XML_ERROR(value_label("Frequency value", text_of(value)) + " of PE " + pe + " " +
                    number_fault(text_of(value), "a positive decimal number") + ".");
    return 0.0;
  }
  // Only the first letter of a unit gives its factor: refuse what is no
  // frequency unit rather than read it as some prefix.
  xmlChar* unit = xmlGetValueGen(freq, "unit");
  // A missing unit is no error: the check is skipped and the null pointer is passed on to the
  // conversion.
  if (unit != nullptr && !is_prefixed_unit(unit, "Hz")) {
    ZEMLO_XML_ERROR(std::string("Frequency unit ") + text_of(unit) + " of PE " + pe +
                    " is not a frequency unit (Hz, KHz, MHz, GHz or THz).");
    return 0.0;
  }
  // The "M" asks for the result in mega units, which is what callers such as set_clock_period rely
  // on when they divide 1000 by it to get nanoseconds.
  return conv_value_by_unit(number, unit, as_xml("M"));
}

// 0.0 stands both for a missing freq child and for a refused one. A caller that must tell them
// apart asks has_freq first, as set_clock_period does.
double get_freq_MHz(xmlDoc* doc, xmlNode* pe, const char* pe_name) {
  xmlNode* freq = getFirstChild(pe, "freq");
  return freq != nullptr ? readFreqMHz(doc, freq, pe_name) : 0.0;
}

bool has_netif_flag(xmlNode* pe) { return hasChild(pe, "netif"); }
xmlNode* get_netif_node(xmlNode* pe) { return getFirstChild(pe, "netif"); }

// Only the text "true" switches the interface on. Other text, such as "1", reads as false without
// a message; a missing value also gives false but is reported.
bool read_netif_flag(xmlDoc*, xmlNode* netif) {
  const description_place_t place(netif);
  xmlChar* value = xmlGetValueGen(netif, "value");
  if (value == nullptr) {
    ZEMLO_XML_ERROR("network interface specification without value.");
    return false;
  }
  return equals(value, "true");
}

bool has_tx_buffer_size(xmlNode* netif) { return hasChild(netif, "tx_buffer_size"); }
xmlNode* get_tx_buffer_size_node(xmlNode* netif) { return getFirstChild(netif, "tx_buffer_size"); }

// ---------------------------------------------------------------- PEs

namespace {

// Sets the period only when the frequency is present, valid and in range. On the other paths the
// function returns without touching the PE, which then keeps the period it was constructed with.
void set_clock_period(xmlDoc* doc, xmlNode* pe_node, processing_element* pe) {
  const std::string name = pe->name();
  if (!has_freq(pe_node)) {
    ZEMLO_XML_INFO("No frequency for PE " + name + ".settled. ZemLO sets 20ns as default clock PE period.");
    return;
  }
  const double mhz = get_freq_MHz(doc, pe_node, name.c_str());
  if (!(mhz > 0.0)) return;  // reported by the reader
  // Clock periods are whole nanoseconds: a frequency whose period rounds to
  // 0 ns, or beyond what the PE can hold, would silently give wrong times.
  const double period = 1000.0 / mhz + 0.5;
  // The 0.5 added above makes the later cast round to the nearest nanosecond, and the limits apply
  // to the sum. 2000 MHz gives 0.5 + 0.5 = 1.0 and is accepted; 2500 MHz gives 0.4 + 0.5 = 0.9 and
  // is refused. The upper limit is 2 to the power 32, so the cast to unsigned int stays in range.
  if (!(period >= 1.0) || period >= 4294967296.0) {
    char mhz_text[64];
    std::snprintf(mhz_text, sizeof mhz_text, "%g", mhz);
    ZEMLO_XML_ERROR("PE " + name + " frequency = " + mhz_text +
          " (MHz) gives no clock period that a PE can take: clock periods are whole nanoseconds, from 1 ns to "
          "4294967295 ns (frequencies from 2000 MHz down to about 0.233 Hz).");
    return;
  }
  // Drops the fraction: 300 MHz gives 3.33 + 0.5 = 3.83 and so 3 ns, 400 MHz gives 2.5 + 0.5 = 3.0
  // and so also 3 ns.
  const auto period_ns = static_cast<unsigned int>(period);
  pe->set_clock_period_ns(period_ns);
  // The message shows whole megahertz only, so 0.5 MHz appears as 0 although the period is
  // correctly set to 2000 ns.
  ZEMLO_XML_INFO("PE " + name + " frequency = " + std::to_string(static_cast<unsigned long long>(mhz)) +
       " (MHz). Setting clock period to " + std::to_string(period_ns) + " ns.");
}

// Needs a PE that already has its network interface and a netif element with a tx_buffer_size
// child; set_network_interface ensures both before the call. After an error the interface stays,
// with its buffer size unchanged.
void set_tx_buffer_size(xmlNode* netif_node, processing_element* pe) {
  const std::string name = pe->name();
  xmlNode* tx = get_tx_buffer_size_node(netif_node);
  const description_place_t place(tx);
  xmlChar* value = xmlGetValueGen(tx, "value");
  if (value == nullptr) {
    ZEMLO_XML_ERROR("Problem reading transmission buffer size of network interface of PE " + name);
    return;
  }
  // A buffer that holds no bit would hold every sender for ever.
  unsigned int size = 0;
  if (!parse_unsigned(value, size) || size == 0) {
    ZEMLO_XML_ERROR(value_label("Transmission buffer size", text_of(value)) + " of the PE " + name +
          " network interface is not a positive decimal integer.");
    return;
  }
  xmlChar* unit = xmlGetValueGen(tx, "unit");
  // The interface takes bits, so a size without a unit is used as it stands. That case is accepted
  // but answered with a warning.
  if (unit == nullptr || equals(unit, "bit")) {
    pe->get_netif()->set_tx_buffer_size(size);
    if (unit != nullptr)
      ZEMLO_XML_INFO("Setting Tx buffer capabylity of PE " + name + " network interface to " + std::to_string(size) + " bits.");
    else
      ZEMLO_XML_WARNING("Unit of transmission buffer size of network interface of PE " + name +
              " not provided. The default unit taken by default is -bit-. Suported units (-bit-,-byte-)");
  } else if (equals(unit, "byte")) {
    // Tested before multiplying because unsigned arithmetic wraps silently. The largest accepted
    // size is 536870911 bytes, or 4294967288 bits; one byte more would wrap to 0 bits.
    if (size > max_unsigned / 8) {
      ZEMLO_XML_ERROR(value_label("Transmission buffer size", text_of(value)) + " byte of the PE " + name +
            " network interface exceeds the largest size of 4294967295 bits.");
      return;
    }
    pe->get_netif()->set_tx_buffer_size(size * 8);
    ZEMLO_XML_INFO("Setting Tx buffer capabylity of PE " + name + " network interface to " + std::to_string(size) + " bytes.");
  } else {
    ZEMLO_XML_ERROR("Unrecognized unit provided for the transmission buffer size of the PE " + name + " network interface.");
  }
}

// A PE gets an interface only on an explicit "true". With no netif element, or with one that reads
// as false, it is left without one and any tx_buffer_size child is ignored.
void set_network_interface(xmlDoc* doc, xmlNode* pe_node, processing_element* pe) {
  const std::string name = pe->name();
  xmlNode* netif = get_netif_node(pe_node);
  if (netif == nullptr) {
    ZEMLO_XML_PRINTF(
        "zemlo-XML INFO: No network interface flag for PE %s settled. ZemLO assumes no network interface by "
        "default.\n",
        name.c_str());
    return;
  }
  const bool flag = read_netif_flag(doc, netif);
  ZEMLO_XML_INFO("PE " + name + (flag ? " has " : " does not have ") + "network interface.");
  if (!flag) return;
  // Must come before the lines below, which use pe->get_netif() without a null test.
  pe->set_has_netif();
  if (has_tx_buffer_size(netif)) set_tx_buffer_size(netif, pe);
  // Recorded once built: what the interface reports while it is built goes
  // to the innermost element being read.
  record_description_place(pe->get_netif(), netif);
}

// Builds one PE and appends it to PE_cluster. The object is not deleted here; the raw pointer is
// handed on through the vector.
void create_processing_element(xmlDoc* doc, xmlNode* pe_node, std::vector<processing_element*>& PE_cluster) {
  const description_place_t place(pe_node);
  const xmlChar* requested = xmlGetValueGen(pe_node, "name");
  // A refused name ends the work before anything is constructed, so PE_cluster gets no entry for
  // this element. A missing name is accepted and replaced by a generated one.
  if (requested != nullptr && !check_element_name("PE", text_of(requested))) return;
  // With false as second argument SystemC numbers the first name too, so unnamed PEs are called
  // PE_0, PE_1 and so on.
  processing_element* pe =
      new processing_element(requested != nullptr ? text_of(requested) : sc_core::sc_gen_unique_name("PE", false));
  record_description_place(pe, pe_node);
  if (requested != nullptr) {
    ZEMLO_XML_INFO(std::string("Creating PE ") + text_of(requested));
  } else {
    ZEMLO_XML_INFO("Creating PE.No name found in XML file, ZemLO will assign an unique name for the PE.");
  }
  set_clock_period(doc, pe_node, pe);
  const unsigned cpi = getCPI(doc, pe_node, pe->name());
  pe->set_CPI(cpi);
  ZEMLO_XML_INFO(std::string("PE ") + pe->name() + " CPI= " + std::to_string(cpi) + ".");
  set_network_interface(doc, pe_node, pe);
  PE_cluster.push_back(pe);
}

// ---------------------------------------------------------------- TDMA bus

// Bits given by a parameter element whose "unit" (read literally) is "bit"
// (the default) or "byte"; false after an error report.
bool read_bits(tdma_bus* bus, xmlNode* node, const char* what, unsigned int& bits, std::string& shown) {
  // bits and shown are written only on the way to a true result, so a caller must not use them
  // after false. Zero is accepted here, unlike for the transmission buffer size.
  const description_place_t place(node);
  const std::string bus_name = bus->name();
  xmlChar* value = xmlGetValueGen(node, "value");
  if (value == nullptr) return false;
  unsigned int n = 0;
  if (!parse_unsigned(value, n)) {
    ZEMLO_XML_ERROR(value_label("Value", text_of(value)) + " of the " + what + " of the TDMA bus " + bus_name +
          " " + number_fault(text_of(value), "a decimal integer") + ".");
    return false;
  }
  // xmlGetProp returns a copy owned by this function, so each return below has to free it first
  // when it is not null.
  xmlChar* unit = xmlGetProp(node, as_xml("unit"));
  if (unit == nullptr || equals(unit, "bit")) {
    bits = n;
  } else if (equals(unit, "byte")) {
    // Same limit as for the transmission buffer: 536870911 bytes is the most that fits once
    // multiplied by 8.
    if (n > max_unsigned / 8) {
      xmlFree(unit);
      ZEMLO_XML_ERROR(value_label("Value", text_of(value)) + " byte of the " + what + " of the TDMA bus " + bus_name +
            " exceeds the largest size of 4294967295 bits.");
      return false;
    }
    bits = n * 8;
  } else {
    xmlFree(unit);
    ZEMLO_XML_ERROR(std::string("Unrecognized unit provided for the ") + what + " attributed of the TDMA bus " + bus_name +
          ". Valid values are bit or byte. You can also omit the unit setting and bit will be taken as default "
          "unit.");
    return false;
  }
  // Keeps the size as the user wrote it for the log, and copies the unit before it is freed. A
  // value of 16 with unit byte gives bits = 128 and shown = "16 byte"; without a unit it gives 16
  // and "16 bits (default unit)".
  shown = std::string(text_of(value)) + " " + (unit != nullptr ? text_of(unit) : "bits (default unit)");
  if (unit != nullptr) xmlFree(unit);
  return true;
}

// The number of slots (required: an element without value stands for none).
void set_tdma_slots(tdma_bus* bus, xmlNode* node, const std::string& prefix) {
  const std::string bus_name = bus->name();
  xmlNode* channels = first_of(node, "n_channels", "slots_number");
  // Tests the attribute before reading it, so that an absent value gets the message about the bus
  // below. If the attribute exists but the reader still returns null, nothing more is said here.
  if (channels == nullptr || xmlHasProp(channels, as_xml("value")) == nullptr) {
    ZEMLO_XML_ERROR("The number of slots or channels of the TDMA bus " + bus_name +
          " has not been stablished. Set n_channels attribute.");
  } else if (xmlChar* value = xmlGetValueGen(channels, "value")) {
    unsigned int n = 0;
    if (!parse_unsigned(value, n) || n == 0) {
      ZEMLO_XML_ERROR(value_label("Value", text_of(value)) + " of the number of channels or slots of the TDMA bus " + bus_name +
            " " + number_fault(text_of(value), "a positive decimal integer") + ".");
    } else {
      bus->set_n_channels(n);
      ZEMLO_XML_INFO(prefix + " parameter: number of channels or slots=" + text_of(value));
    }
  }
}

// The slot time (required).
void set_tdma_slot_time(tdma_bus* bus, xmlNode* node, const std::string& prefix) {
  // Required, yet its absence is only reported: the bus stays and the remaining parameters are
  // still read.
  xmlNode* slot_time = getFirstChild(node, "slot_time");
  if (slot_time == nullptr) {
    ZEMLO_XML_ERROR("The slot time of the TDMA bus " + std::string(bus->name()) +
                    " has not been stablished. Set slot_time attribute.");
  } else {
    const sc_core::sc_time t = readTime(slot_time);
    bus->set_slot_time(t);
    ZEMLO_XML_INFO(prefix + " parameter: slot time=" + t.to_string());
  }
}

// What a slot carries: its payload and capacity in bits, and the rate of
// payload to capacity (each optional).
void set_tdma_slot_sizes(tdma_bus* bus, xmlNode* node, const std::string& prefix) {
  // Shared by payload and capacity. This works because read_bits fills both variables whenever it
  // returns true, and the setters run only then.
  unsigned int bits = 0;
  std::string shown;
  // An element without a value attribute is skipped silently, as each size is optional. Payload,
  // capacity and rate do not exclude one another here: those given are passed to the bus in that
  // order.
  xmlNode* payload = first_of(node, "slot_payload", "payload");
  if (payload != nullptr && xmlHasProp(payload, as_xml("value")) != nullptr &&
      read_bits(bus, payload, "slot payload", bits, shown)) {
    bus->set_channel_payload_bits(bits);
    ZEMLO_XML_INFO(prefix + " parameter: channel payload=" + shown);
  }

  xmlNode* capacity = getFirstChild(node, "slot_capacity");
  if (capacity != nullptr && xmlHasProp(capacity, as_xml("value")) != nullptr &&
      read_bits(bus, capacity, "slot capacity", bits, shown)) {
    bus->set_channel_capacity(bits);
    ZEMLO_XML_INFO(prefix + " parameter: slot capacity=" + shown);
  }

  xmlNode* rate = getFirstChild(node, "slot_payload_rate");
  if (rate != nullptr && xmlHasProp(rate, as_xml("value")) != nullptr) {
    xmlChar* value = xmlGetValueGen(rate, "value");
    double r = 0.0;
    if (value == nullptr) {
      // reported by the reader
    } else if (!parse_real_decimal(text_of(value), r) || r < 0.0 || r > 1.0) {
      ZEMLO_XML_ERROR(value_label("Value", text_of(value)) + " of the slot payload rate of the TDMA bus " +
                      bus->name() + " is not a number from 0 to 1 (payload bits per slot capacity).");
    } else {
      bus->set_channel_payload_rate(r);
      ZEMLO_XML_INFO(prefix + " parameter: slot capacity rate=" + text_of(value));
    }
  }
}

// The cycle time (optional).
void set_tdma_cycle_time(tdma_bus* bus, xmlNode* node, const std::string& prefix) {
  xmlNode* cycle_time = getFirstChild(node, "cycle_time");
  if (cycle_time != nullptr) {
    const sc_core::sc_time t = readTime(cycle_time);
    bus->set_cycle_time(t);
    ZEMLO_XML_INFO(prefix + " parameter: cycle time=" + t.to_string());
  }
}

// The accuracy level (0 when not given).
void set_tdma_accuracy_level(tdma_bus* bus, xmlNode* node, const std::string& prefix) {
  const std::string bus_name = bus->name();
  // accuracy_level is preferred to accuracy when both are present. With neither, nothing is set
  // and the bus keeps its own default.
  xmlNode* accuracy = first_of(node, "accuracy_level", "accuracy");
  if (accuracy == nullptr) {
    ZEMLO_XML_INFO("Accuracy Level for " + bus_name +
         " bus not stablished. Default one is 0 (slot resolution for max. p2p delay).");
  } else if (xmlHasProp(accuracy, as_xml("value")) != nullptr) {
    xmlChar* value = xmlGetValueGen(accuracy, "value");
    unsigned int level = 0;
    if (value == nullptr) {
      // reported by the reader
    } else if (!parse_unsigned(value, level) || level > 2) {
      // The range test comes before the cast below, so no number other than 0, 1 or 2 is turned
      // into an accuracy_level_t.
      ZEMLO_XML_ERROR(value_label("Value", text_of(value)) + " of the accuracy level of the TDMA bus " + bus_name +
            " is not one of the accuracy levels 0, 1 or 2.");
    } else {
      bus->set_accuracy_level(static_cast<accuracy_level_t>(level));
      ZEMLO_XML_INFO(prefix + " parameter: accuracy level=" + text_of(value));
    }
  }
}

}  // namespace

// The steps do not depend on each other's success: a fault in one is reported and the next still
// runs, so one reading shows the faults of all parameters.
void read_and_set_tdma_bus_attributes(tdma_bus* bus, xmlNode* node, xmlDoc*) {
  if (bus == nullptr || node == nullptr) return;
  // Covers messages about missing children, for which there is no element of their own to point
  // at.
  const description_place_t bus_place(node);
  const std::string prefix = "Setting TDMA bus " + std::string(bus->name());
  set_tdma_slots(bus, node, prefix);
  set_tdma_slot_time(bus, node, prefix);
  set_tdma_slot_sizes(bus, node, prefix);
  set_tdma_cycle_time(bus, node, prefix);
  set_tdma_accuracy_level(bus, node, prefix);
}

// ---------------------------------------------------------------- connections

namespace {

// Serves messages only, so a nameless connection is not an error. The result must not be freed by
// the caller, as it may be a literal.
const char* connection_name(xmlNode* connection) {
  const xmlChar* name = xmlGetValueGen(connection, "name");
  return name != nullptr ? text_of(name) : "(without name)";
}

// The PE a connection names; null after an error report.
processing_element* connected_pe(xmlNode* connection, const std::string& res_name, const char* conn_name) {
  const description_place_t place(connection);
  const xmlChar* instance_attr = xmlGetValueGen(connection, "instance");
  const char* instance = text_of(instance_attr);
  if (instance_attr == nullptr) {
    ZEMLO_XML_ERROR(std::string("HW connection ") + conn_name + " of communication resource " + res_name +
          " does not name the processing element it connects (instance attribute).");
    return nullptr;
  }
  // The lookup needs the PEs to be registered already, which is why create_HW_platform handles all
  // of them before the first resource.
  auto found = PEref_by_name.find(instance);
  if (found == PEref_by_name.end()) {
    ZEMLO_XML_ERROR(std::string("HW connection ") + conn_name + " of communication resource " + res_name +
          " binds processing element " + instance +
          ", which was not found. Please, check that it has been declared in the HW platform section.");
    return nullptr;
  }
  return found->second;
}

}  // namespace

// Works in two passes over the same node set: the first connects the PEs, the second, for a TDMA
// bus only, allocates slots. A connection that cannot be resolved is skipped without stopping the
// others.
void hw_connections_from_node(const char* ComResName_par, const char* ComResType_par, phy_comm_res_t* commres_p,
                              xmlNode* node, xmlDoc* doc) {
  // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
  const std::string res_name = ComResName_par != nullptr ? ComResName_par : "";
  xmlXPathObject* connections = getHWConnectionsFromNode(doc, node);
  if (connections == nullptr) {
    ZEMLO_XML_ERROR(
        "No HW connections from communication resource. Currently this is the only way in ZemLO to connect PEs to "
        "communication resources.So it should appear if a communication resource is specified.");
    return;
  }
  const int count = connections->nodesetval->nodeNr;
  ZEMLO_XML_INFO("Number of HW connections to " + res_name + " communication resource: " + std::to_string(count));

  for (int i = 0; i < count; ++i) {
    xmlNode* connection = connections->nodesetval->nodeTab[i];
    const char* conn_name = connection_name(connection);
    processing_element* pe = connected_pe(connection, res_name, conn_name);
    if (pe == nullptr) continue;
    ZEMLO_XML_INFO(std::string("Connection ") + conn_name + " binding processing element " + pe->name() +
         " to communication resource " + res_name);
    // With a null resource the connections are still checked and logged, but nothing is connected.
    if (commres_p != nullptr) pe->connect(commres_p);
  }

  // Slots are given once every PE is connected, as the bus expects.
  if (ComResType_par != nullptr && std::strcmp(ComResType_par, "tdma_bus") == 0) {
    // The type text is only the caller's claim, so the object itself is checked. The cast gives
    // null for another kind of resource and also for a null pointer, and both end in the error
    // below.
    auto* bus = dynamic_cast<tdma_bus*>(commres_p);
    if (bus == nullptr) {
      ZEMLO_XML_ERROR("Communication resource " + res_name + " is not a TDMA bus: no slots can be allocated on it.");
    } else {
      for (int i = 0; i < count; ++i) {
        xmlNode* connection = connections->nodesetval->nodeTab[i];
        const char* conn_name = connection_name(connection);
        processing_element* pe = connected_pe(connection, res_name, conn_name);
        if (pe == nullptr) continue;
        // connected_pe held the place only during its own call, so it is set again for the
        // messages about slots.
        const description_place_t place(connection);
        xmlChar* slots = xmlGetValueGen(connection, "slots_number");
        unsigned int n = 0;
        // The slot count has no default: without it the PE remains connected but gets no slots
        // from this connection.
        if (slots == nullptr) {
          ZEMLO_XML_ERROR(std::string("HW connection ") + conn_name + " of TDMA bus " + res_name +
                " does not give the number of slots of processing element " + pe->name() +
                " (slots_number attribute).");
          continue;
        }
        if (!parse_unsigned(slots, n)) {
          ZEMLO_XML_ERROR(std::string("HW connection ") + conn_name + " of TDMA bus " + res_name + " gives processing element " +
                pe->name() + " a number of slots, " + text_of(slots) + ", that is not a decimal integer.");
          continue;
        }
        ZEMLO_XML_INFO(std::string("Allocating ") + text_of(slots) + " slots to processing element " + pe->name());
        bus->allocate_channels(pe, n);
      }
    }
  }
  // Reached from both loops, since faults inside them use continue rather than return.
  xmlXPathFreeObject(connections);
}

// ---------------------------------------------------------------- platform

void create_HW_platform(xmlDoc* doc, std::vector<processing_element*>& PE_cluster) {
  // All PEs of the document are created before any resource, so a resource can connect PEs from
  // another HW_Architecture section.
  xmlXPathObject* pes = getPEs(doc);
  if (pes == nullptr) {
    ZEMLO_XML_WARNING("No Processing elements where specified. ZemLO will assume a PE per scheduler");
  } else {
    for (int i = 0; i < pes->nodesetval->nodeNr; ++i)
      create_processing_element(doc, pes->nodesetval->nodeTab[i], PE_cluster);
    xmlXPathFreeObject(pes);
  }

  xmlXPathObject* resources = getCommResources(doc);
  if (resources == nullptr) {
    ZEMLO_XML_WARNING("No Communication Resources where specified. ZemLO will not consider communication penalties");
    // Nothing has to be released here: the PE set is already freed and this one is null.
    return;
  }
  for (int i = 0; i < resources->nodesetval->nodeNr; ++i) {
    xmlNode* node = resources->nodesetval->nodeTab[i];
    const description_place_t place(node);
    const xmlChar* requested = xmlGetValueGen(node, "name");
    const xmlChar* type_attr = xmlGetValueGen(node, "type");
    const char* type = text_of(type_attr);
    if (type_attr == nullptr) {
      ZEMLO_XML_ERROR(std::string("Problem reading the Type of the Communication Resource ") +
                      (requested != nullptr ? text_of(requested) : "(without name)"));
      // The type decides which class is built, so an element without one is skipped, as is one
      // whose name is refused below.
      continue;
    }
    if (requested != nullptr && !check_element_name("Communication resource", text_of(requested))) continue;
    // The type serves as the base of a generated name, so an unnamed bus may become tdma_bus_0.
    std::string name = requested != nullptr ? text_of(requested) : sc_core::sc_gen_unique_name(type, false);
    if (requested == nullptr)
      ZEMLO_XML_INFO("No name assigned to Communication Resource. ZemLO automatically assigns the name " + name);

    if (std::strcmp(type, "generic") == 0) {
      // Not deleted here, because the connected PEs are given this pointer.
      auto* res = new phy_comm_res_t(name.c_str());
      hw_connections_from_node(name.c_str(), "generic", res, node, doc);
      record_description_place(res, node);  // once built, as the interface's
    } else if (std::strcmp(type, "tdma_bus") == 0) {
      auto* bus = new tdma_bus(name.c_str());
      // The parameters come before the connections, so the number of slots is known to the bus
      // when slots are allocated to PEs.
      read_and_set_tdma_bus_attributes(bus, node, doc);
      hw_connections_from_node(name.c_str(), "tdma_bus", bus, node, doc);
      record_description_place(bus, node);
    } else {
      ZEMLO_XML_INFO(std::string("Communication Resource Type (") + type + ") not supported by ZemLO XML interface.");
    }
    ZEMLO_XML_INFO("Creating Communication Resource " + name + " of type " + type);
  }
  xmlXPathFreeObject(resources);
}

// Each entry lists a name, its attributes, its child elements and, where given, that it may
// repeat. The names must match those the readers above ask for, so a new parameter has to be added
// in both places.
vocabulary_t hw_platform_vocabulary() {
  const vocabulary_t pe = {"PE",
                           {"name"},
                           {{"freq", {"value", "unit"}, {}},
                            {"CPI", {"value"}, {}},
                            {"netif", {"value"}, {{"tx_buffer_size", {"value", "unit"}, {}}}}},
                           vocabulary_t::REPEATS};
  // Both spellings of a parameter are listed, such as n_channels and slots_number, because the
  // readers accept either through first_of.
  const vocabulary_t comm_res = {"comm_res",
                                 {"name", "type"},
                                 {{"n_channels", {"value"}, {}},
                                  {"slots_number", {"value"}, {}},
                                  time_vocabulary("slot_time"),
                                  {"slot_payload", {"value", "unit"}, {}},
                                  {"payload", {"value", "unit"}, {}},
                                  {"slot_capacity", {"value", "unit"}, {}},
                                  {"slot_payload_rate", {"value"}, {}},
                                  time_vocabulary("cycle_time"),
                                  {"accuracy_level", {"value"}, {}},
                                  {"accuracy", {"value"}, {}},
                                  {"HW_Connection", {"name", "instance", "slots_number"}, {}, vocabulary_t::REPEATS}},
                                 vocabulary_t::REPEATS};
  // Both outer levels may repeat, in line with the XPath expressions, which collect elements from
  // all of them.
  return {"HW_platform", {}, {{"HW_Architecture", {}, {pe, comm_res}, vocabulary_t::REPEATS}}, vocabulary_t::REPEATS};
}

}  // namespace zemlo
