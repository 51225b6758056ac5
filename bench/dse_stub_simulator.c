/* Stands in for zemlo-xml in bench/dse_bench.sh: a point that takes 1 ms of
 * processor time, so that what the driver adds to each point is what is
 * measured. Takes zemlo-xml's arguments, spins for 1 ms, and writes the
 * metrics document of the bench's design space with values drawn from the
 * point's input document (so that the points differ and the Pareto front is
 * a real one). */
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  const char* input = NULL;
  const char* output = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--xml_system_configuration=", 27) == 0) input = argv[i] + 27;
    if (strncmp(argv[i], "--xml_system_metrics=", 21) == 0) output = argv[i] + 21;
  }
  if (input == NULL || output == NULL) return 1;
  unsigned long hash = 5381;
  FILE* in = fopen(input, "r");
  if (in == NULL) return 1;
  for (int c; (c = fgetc(in)) != EOF;) hash = hash * 33 + (unsigned long)c;
  fclose(in);
  const clock_t end = clock() + CLOCKS_PER_SEC / 1000;
  while (clock() < end) {
  }
  FILE* out = fopen(output, "w");
  if (out == NULL) return 1;
  fprintf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<simulator_output_interface xmlns=\"http://www.multicube.eu/\" version=\"1.4\">\n"
          "  <system_metric name=\"comm_synch/filtered/read_throughput\" value=\"%lu.%06lu\"/>\n"
          "  <system_metric name=\"rtos/rtos2/plat_utilization\" value=\"0.%06lu\"/>\n"
          "</simulator_output_interface>\n",
          hash % 10000, (hash >> 8) % 1000000, (hash >> 16) % 1000000);
  return fclose(out) == 0 ? 0 : 1;
}
