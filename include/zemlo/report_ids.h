// The message types of ZemLO's reports, one per subsystem. Every report of
// the library and of zemlo-xml goes through the kernel's report handler with
// one of these types, so a model can filter, count or silence one
// subsystem's reports by type, for instance:
//
//   sc_report_handler::set_actions(zemlo::report_id::platform, SC_WARNING, SC_DO_NOTHING);
//
// The types (each is also the text printed before a report's message):
//
//   "ZemLO/simulation"  the run as a whole: the global simulation time, calls
//                       made before or after the start when they must not be,
//                       validations, units of values
//   "ZemLO/task"        tasks and task sets: their settings, their metrics,
//                       and the primitives their bodies call (consume, yield,
//                       wait_period)
//   "ZemLO/scheduler"   schedulers and their dispatch policies: elaboration,
//                       priorities, static schedules, the scheduler's metrics
//   "ZemLO/platform"    processing elements, network interfaces,
//                       communication resources and buses
//   "ZemLO/channel"     system-level channels and their logic links
//   "ZemLO/analysis"    checks of the simulation against a schedulability
//                       analysis
//   "ZemLO/output"      the files written after a run: schedule pictures,
//                       traces, the system sketch
//   "ZemLO/xml"         zemlo-xml, the XML front end: the description, its
//                       parameters, the output document
//   "ZemLO/model"       reports of a model's own code made with the one
//                       argument ZEMLO_ERROR, ZEMLO_WARNING or ZEMLO_INFO
//                       (in a task body or a task library)
#ifndef ZEMLO_REPORT_IDS_H
#define ZEMLO_REPORT_IDS_H

namespace zemlo {
namespace report_id {

inline constexpr char simulation[] = "ZemLO/simulation";
inline constexpr char task[] = "ZemLO/task";
inline constexpr char scheduler[] = "ZemLO/scheduler";
inline constexpr char platform[] = "ZemLO/platform";
inline constexpr char channel[] = "ZemLO/channel";
inline constexpr char analysis[] = "ZemLO/analysis";
inline constexpr char output[] = "ZemLO/output";
inline constexpr char xml[] = "ZemLO/xml";
inline constexpr char model[] = "ZemLO/model";

// Every type above, for a model that sets actions for all of them.
inline constexpr const char* all[] = {simulation, task, scheduler, platform, channel, analysis, output, xml, model};

}  // namespace report_id
}  // namespace zemlo

#endif
