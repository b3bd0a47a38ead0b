// api-service: the local stand-in for the API service, on loopback only.
// Usage: see kUsage below. The first line on the standard output is
// "api-service listening on 127.0.0.1:PORT".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis_methods.h"
#include "call_failures.h"
#include "composition_methods.h"
#include "collection_methods.h"
#include "course_methods.h"
#include "engine_methods.h"
#include "login_methods.h"
#include "settings_methods.h"
#include "h2c_grpc_server.h"
#include "exam_methods.h"
#include "learning_records.h"
#include "pupil_statistics.h"
#include "share_methods.h"
#include "proto_catalog.h"
#include "spooled_exam_methods.h"
#include "test_methods.h"

namespace {

// Printed to standard output on --help, and to the error stream after a usage error.
const char kUsage[] =
    "usage: api-service [--port N] [--proto-dir DIR] [--data FILE] [--test-protos DIR] [--courses FILE]\n"
    "                   [--content-url URL] [--exam-spool DIR]\n"
    "                   [--max-connections N] [--idle-timeout SECONDS] [--call-timeout SECONDS]\n"
    "                   [--stop-on-eof] [--help]\n"
    "\n"
    "Serves the API service's gRPC methods over cleartext HTTP/2 on 127.0.0.1.\n"
    "  --port N             port to listen on, 0 to 65535 (0: a free port); env API_SERVICE_PORT\n"
    "  --proto-dir DIR      app_api.proto and struct.proto; env API_SERVICE_PROTO_DIR\n"
    "                       (default: api-service-data/proto beside the program)\n"
    "  --data FILE          the answers' data; env API_SERVICE_DATA\n"
    "                       (default: api-service-data/engine.json beside the program)\n"
    "  --test-protos DIR    also serve the test methods of DIR/api_test.proto; env API_SERVICE_TEST_PROTOS\n"
    "  --courses FILE       the course packages offered (make_english_packages.py's and\n"
    "                       make_composition_packages.py's courses.json, read at each call);\n"
    "                       env API_SERVICE_COURSES\n"
    "  --content-url URL    the content service (e.g. http://127.0.0.1:50052) that the online\n"
    "                       configuration names for downloads and word sounds; env\n"
    "                       API_SERVICE_CONTENT_URL (default: none, those entries are left out)\n"
    "  --exam-spool DIR     test results and learning records the message-queue stand-in\n"
    "                       stored (mq-service --exam-spool DIR), read at each call; env\n"
    "                       API_SERVICE_EXAM_SPOOL\n"
    "  --max-connections N  connections served at once (default 256, fewer when the\n"
    "                       file-descriptor limit is lower)\n"
    "  --idle-timeout S     close connections without calls after S quiet seconds (default 60)\n"
    "  --call-timeout S     end a call that moved no byte for S seconds (default 60)\n"
    "  --stop-on-eof        end when the standard input closes\n";

// Keeps bad arguments, which print the usage and exit with 2, apart from start-up failures, which
// exit with 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Filled from the environment first and then from the arguments, so an argument overrides its
// variable.
struct Options {
  int port = 0;
  std::string proto_dir, data;
  std::string test_protos;  // empty: no test methods
  std::string exam_spool;   // empty: results sent through the queue stay unknown
  std::string courses;      // empty: no course packages
  std::string content_url;  // empty: no content service
  api_service::ServerOptions server;
  bool stop_on_eof = false;
  bool help = false;
};

// A whole decimal number from 0 to max, nothing else ("12a", "-1", "0x10"
// and values that do not fit are refused, not cut or wrapped).
long whole_number(const std::string& what, const std::string& text, long max) {
  // Allowing at most nine digits keeps stol within a long; any other text becomes -1 and is
  // refused. For example, "70000" fails a port's limit of 65535, and "" and "+5" are refused.
  bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  long v = digits ? std::stol(text) : -1;
  if (v < 0 || v > max)
    throw UsageError(what + ": '" + text + "' is not a whole number from 0 to " + std::to_string(max));
  return v;
}

int port_number(const std::string& what, const std::string& text) {
  return int(whole_number(what, text, 65535));
}

// The data files travel with the program (the build copies them beside
// it), so the defaults hold wherever the source tree or the build goes.
std::filesystem::path program_dir() {
  std::error_code ec;
  // /proc/self/exe names the running program. When it cannot be read, the current directory is
  // used.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return v && *v ? v : fallback;
}

Options parse(int argc, char** argv) {
  Options o;
  auto data_dir = program_dir() / "api-service-data";
  // A bad port variable is a usage error, just like a bad --port.
  if (const char* p = std::getenv("API_SERVICE_PORT"); p && *p) o.port = port_number("API_SERVICE_PORT", p);
  o.proto_dir = env_or("API_SERVICE_PROTO_DIR", (data_dir / "proto").string());
  o.data = env_or("API_SERVICE_DATA", (data_dir / "engine.json").string());
  o.test_protos = env_or("API_SERVICE_TEST_PROTOS", "");
  o.courses = env_or("API_SERVICE_COURSES", "");
  o.content_url = env_or("API_SERVICE_CONTENT_URL", "");
  o.exam_spool = env_or("API_SERVICE_EXAM_SPOOL", "");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value after a flag and moves past it. A flag with no value after it throws.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    // A flag may repeat, and the last value wins.
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--port") o.port = port_number(a, next());
    else if (a == "--proto-dir") o.proto_dir = next();
    else if (a == "--data") o.data = next();
    else if (a == "--test-protos") o.test_protos = next();
    else if (a == "--courses") o.courses = next();
    else if (a == "--content-url") o.content_url = next();
    else if (a == "--exam-spool") o.exam_spool = next();
    else if (a == "--max-connections") o.server.max_connections = size_t(std::max(1L, whole_number(a, next(), 100000)));
    else if (a == "--idle-timeout") o.server.idle_timeout = std::chrono::seconds(whole_number(a, next(), 86400));
    else if (a == "--call-timeout")
      o.server.limits.call_timeout = std::chrono::seconds(std::max(1L, whole_number(a, next(), 86400)));
    else if (a == "--stop-on-eof") o.stop_on_eof = true;
    else throw UsageError("unknown argument " + a);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a closed connection then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "api-service: %s\n\n%s", e.what(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    std::ifstream in(o.data);
    if (!in) throw std::runtime_error("cannot read the data file " + o.data + " (see --data)");
    // A malformed data file throws a parse error, which is caught below and exits with 1.
    nlohmann::json data = nlohmann::json::parse(in);

    std::vector<std::string> folders{o.proto_dir};
    // The test-proto folder joins the proto folders only when it is given.
    if (!o.test_protos.empty()) folders.push_back(o.test_protos);
    api_service::ProtoCatalog protos(folders);
    protos.load("app_api.proto");
    // The learning-record definitions, when present: test results are
    // answered in their form.
    if (std::filesystem::exists(std::filesystem::path(o.proto_dir) / "learn_record.proto")) protos.load("learn_record.proto");
    if (!o.test_protos.empty()) protos.load("api_test.proto");

    api_service::MethodTable methods(protos.pool(), protos.factory());
    // Descriptor 0 is the standard input, so the server stops when it closes.
    if (o.stop_on_eof) o.server.stop_fd = 0;
    api_service::H2cGrpcServer server(methods, o.server);
    // The server listens before any method is registered because the engine and settings methods
    // need the real port. When port 0 asks for a free port, the number is known only once bound.
    int port = server.listen(o.port);
    std::string self = "127.0.0.1:" + std::to_string(port);
    api_service::add_engine_methods(methods, data, {self, o.content_url});
    auto accounts = api_service::add_login_methods(methods, data);
    api_service::add_settings_methods(methods, data, accounts, {self, o.content_url});
    // The returned course service is shared by the analysis, collection and statistics methods and
    // by the learning records.
    auto courses = api_service::add_course_methods(methods, o.courses, accounts);
    courses->name_content(o.content_url);
    api_service::add_analysis_methods(methods, courses);
    api_service::add_composition_methods(methods, o.courses, api_service::account_of_call(accounts));
    api_service::add_collection_methods(methods, courses, accounts);
    api_service::add_exam_methods(methods, data, protos.pool(), protos.factory());
    if (!o.exam_spool.empty()) {
      // Creates the spool folder when absent, so a first start serves with an empty folder.
      std::filesystem::create_directories(o.exam_spool);
      api_service::add_spooled_exam_methods(
          methods,
          std::make_shared<const api_service::ExamSpool>(
              o.exam_spool, protos.pool().FindMessageTypeByName("mqComsumerV1.LearnExam"), protos.factory()),
          accounts, data);
      // The learning records stored beside the results: the pupils' own work.
      courses->learn_from(std::make_shared<api_service::LearningRecords>(
          o.exam_spool, protos.pool().FindMessageTypeByName("mqComsumerV1.Record"), protos.factory()));
    }
    api_service::add_pupil_statistics(methods, courses);
    api_service::add_share_methods(methods, data);
    if (!o.test_protos.empty()) api_service::add_test_methods(methods);
    api_service::add_call_failures(methods, data);

    // The listening line is printed only after every method is registered, so a client waiting for
    // it finds them all.
    std::printf("api-service listening on %s\n", self.c_str());
    std::fflush(stdout);
    // Blocks, serving calls, until the server stops.
    server.serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "api-service: %s\n", e.what());
    return 1;
  }
  // Stopped by the end of its standard input: no teardown is needed.
  std::fflush(stdout);
  // _Exit skips destructors and atexit handlers, which is why stdout is flushed by hand just
  // before.
  std::_Exit(0);
}
