// talmeric-cli: one benchmark run without a window. The same worker and phase controller
// as the window's, with the control model opened without a view and the main thread
// serving the UI-thread queue.
#include <cstring>
#include <iostream>
#include <string_view>

#include <optional>
#include <string>

#include "bench/phase_controller.h"
#include "cli/console_queue.h"
#include "cli/report.h"
#include "cli/run_record.h"
#include "cli/submission.h"
#include "form/control_model.h"
#include "form/settings.h"
#include "platform/environment.h"
#include "platform/message_queue.h"

namespace talmeric::cli {

namespace {

// The default host is a string literal joined in at compile time, so the whole text stays one
// constant.
constexpr std::string_view usage_text =
    R"(Usage: talmeric-cli [--json] [--submit [--service URL]] [--help]

Runs the TALMERIC CPU benchmark once, without a window. A fixed busy loop is timed on
one thread, then on two and on four threads at once, and finally on eight when the
environment variable NUMBER_OF_PROCESSORS reads exactly "8". Each thread's score is
10000 divided by its seconds; each phase's score is the sum of its threads' scores; the
final score is the sum of the phase scores. Each phase is printed as it ends, then the
final table.

Options:
  --json   print only a JSON document: the processor count text, each phase's
           per-thread milliseconds and scores and its score, the summary scores,
           the final score, and whether the run completed
  --submit
           after a completed run, share its result with the TALMERIC service and
           print the address of the result's page and where it stands among the
           shared results (with --json, as a "submission" object in the document).
           The result holds the run's figures, the processor model, the number of
           logical processors, the kernel release, the program version and a
           random id; no user name, host name or address. Nothing is sent
           without --submit. When the service does not take it, one line on
           standard error says so and the run's output and exit status are
           those of the run
  --service URL
           the service to share with (default: http:// and the hit-counter host,
           the environment variable TALMERIC_HIT_COUNTER_HOST or else )" TALMERIC_DEFAULT_HIT_COUNTER_HOST
    R"()
  --help   show this text

Where NUMBER_OF_PROCESSORS is not set, it is taken as the number of logical processors
this process may use; a value that is set is used as it stands.

Exit status: 0 when the run completed, 1 when a worker thread could not be started,
2 for an unknown option or a missing value.
)";

// The pointers refer to argv entries and keep the first offender of their kind; null means there
// was none.
struct options {
  bool json = false;
  bool help = false;
  bool submit = false;
  std::string service;  // empty: the hit-counter host
  const char* unknown = nullptr;
  const char* missing_value = nullptr;
};

// Reads the whole command line without stopping at an error and leaves it to run to decide which
// finding counts. A repeated --service replaces the earlier value.
options parse_options(int argc, char** argv) {
  options parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--submit") {
      parsed.submit = true;
    } else if (arg.starts_with("--service=")) {
      parsed.service = arg.substr(std::string_view("--service=").size());
      // An empty value must be caught here, because an empty service later selects the hit-counter
      // host.
      if (parsed.service.empty() && parsed.missing_value == nullptr) parsed.missing_value = argv[i];
    } else if (arg == "--service") {
      // The following argument is taken as it stands and skipped by ++i, so it is not parsed as an
      // option too. An absent or empty one is recorded as missing.
      if (i + 1 < argc && argv[i + 1][0] != '\0') {
        parsed.service = argv[++i];
      } else if (parsed.missing_value == nullptr) {
        parsed.missing_value = argv[i];
      }
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (parsed.unknown == nullptr) {
      parsed.unknown = argv[i];
    }
  }
  return parsed;
}

// The phase listener is a plain function pointer without a context argument, so the record and the
// print flag reach it through these two variables. Both are set before the listener is installed.
run_record* current_record = nullptr;
bool print_phases = false;

void on_phase_ended(int threads) {
  // The slot rows are copied at this moment because the next phase's workers write their results
  // into the same rows.
  current_record->phases.push_back(read_phase(threads));
  if (print_phases) print_phase(std::cout, current_record->phases.back());
}

// Sends the run's result to the service; says on standard error when it was not shared.
std::optional<submission> share(const run_record& record, const std::string& service) {
  // Returning nullopt lets each failure below report its reason and leave share in one statement.
  const auto not_shared = [](const std::string& why) {
    std::cerr << "talmeric-cli: the result was not shared: " << why << '\n';
    return std::nullopt;
  };
  if (!record.completed) return not_shared("the run did not complete");
  const std::string id = new_result_id();
  if (id.empty()) return not_shared("no random id could be made");
  // A service given on the command line wins over the hit-counter host, which is converted from
  // code page 936 first.
  const std::string base = service_base(service.empty() ? to_utf8(hit_counter_host()) : service);
  const std::string document =
      result_document(record, read_machine_facts(), id, TALMERIC_PROGRAM_VERSION);
  std::string error;
  std::optional<submission> shared = submit_result(base, document, error);
  if (!shared) return not_shared(error);
  return shared;
}

}  // namespace

int run(int argc, char** argv) {
  const options parsed = parse_options(argc, argv);
  // Errors are tested before help, so --help beside an unknown option still ends with status 2.
  if (parsed.unknown != nullptr) {
    std::cerr << "talmeric-cli: unknown option '" << parsed.unknown << "'\n\n" << usage_text;
    return 2;
  }
  if (parsed.missing_value != nullptr) {
    std::cerr << "talmeric-cli: " << parsed.missing_value << " needs a URL\n\n" << usage_text;
    return 2;
  }
  if (parsed.help) {
    std::cout << usage_text;
    return 0;
  }

  // Has to come before the variable is read into 标签30, since that caption decides whether the run
  // has an eight-thread phase.
  ensure_number_of_processors();
  // Never destroyed: a worker may still post its last request while the process ends.
  auto* queue = new console_queue;
  // Installed before the benchmark starts, because finishing workers post their advance_phase
  // requests to this queue.
  install_message_queue(queue);
  open_control_model(nullptr);
  set_caption(control::标签30, environment_value(text("NUMBER_OF_PROCESSORS")));

  run_record record;
  record.processor_count = get_caption(control::标签30);
  // Tests the caption just set, so the record agrees with the phases the controller will run.
  record.eight_core = eight_core_variant();
  current_record = &record;
  print_phases = !parsed.json;
  set_phase_listener(&on_phase_ended);
  if (print_phases) print_start(std::cout, record);

  // This hides 按钮1, and the loop then runs posted tasks on this thread until the end of the run
  // shows it again. The last phase's listener is called within that same task, so its results are
  // recorded before the loop tests the button. When the first worker cannot be created, the button
  // is already back and nothing is waited for.
  start_benchmark();
  while (!is_visible(control::按钮1)) queue->wait_next()();

  // The record is a local of this function, so the listener that writes to it is removed once the
  // run is over.
  set_phase_listener(nullptr);
  read_run_end(record);
  if (!parsed.json) print_final_table(std::cout, record);
  std::optional<submission> shared;
  // The final table is already out by now, so a slow service does not delay it. The JSON document
  // has to wait, because it includes the submission.
  if (parsed.submit) shared = share(record, parsed.service);
  if (parsed.json) {
    print_json(std::cout, record, shared ? &*shared : nullptr);
  } else if (shared) {
    print_submission(std::cout, *shared);
  }
  return record.completed ? 0 : 1;
}

}  // namespace talmeric::cli

int main(int argc, char** argv) {
  return talmeric::cli::run(argc, argv);
}
