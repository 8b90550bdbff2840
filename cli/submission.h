// Sharing a run's result with the companion service (talmeric-cli --submit): the result
// document, the request, and the answer's standing among the other results.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/run_record.h"

namespace talmeric::cli {

// What a shared result tells about the machine. Nothing that names the user or the host.
struct machine_facts {
  std::string processor_model;  // as the system names it (platform/machine.h)
  int logical_cpus = 0;         // processors this process may run on
  std::string kernel_release;   // the system's release
};

machine_facts read_machine_facts();

// 32 lower-case hex digits from the system's random generator; empty when none could be had.
std::string new_result_id();

// The JSON document sent to the service.
std::string result_document(const run_record& record, const machine_facts& machine,
                            const std::string& id, const std::string& program_version);

// Where a shared result stands, as the service answered.
struct submission {
  std::string page;  // the address of the result's page
  std::size_t total = 0, slower = 0, faster_than_percent = 0, model_place = 0, model_total = 0;
  std::string standing;  // "faster than 63 % of 1,204 results; 5th of 31 on ..."
};

// The service address without a trailing '/'; http:// is put in front of a bare host.
std::string service_base(std::string_view address);

// Posts document to base + "/results". Empty, with a short reason in error, when the
// service did not take it.
std::optional<submission> submit_result(const std::string& base, const std::string& document,
                                        std::string& error);

}  // namespace talmeric::cli
