// libFuzzer target: the independent job decoder (tools/decoder/decode_job.py),
// a Python program, driven through an embedded interpreter. Each input is a
// job file given to the decoder's command-line entry point, main(), with a
// JSON report and plane and preview files written to a scratch folder. The
// decoder reports a fault of its own as "decoder fault: ..." instead of a
// traceback: such a report, or any exception escaping main(), is a finding.
//
// Coverage: a trace function of the interpreter turns each step from one
// line of the decoder's own code to the next into a counter of libFuzzer's
// extra-counter section (Python lines are invisible to the compiler's
// instrumentation), so inputs that reach new decoder lines are kept.
//
// Input: the job file's bytes. Seeds: small jobs written by the decoder
// tests' job writer (fuzz/decoder_seeds.py).
#include <Python.h>
#include <frameobject.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

constexpr std::size_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t g_counters[kCounters];

PyObject* g_main = nullptr;      // decode_job.main
PyObject* g_filename = nullptr;  // decode_job.__file__
PyObject* g_faulted = nullptr;   // report path -> True when the report is a decoder fault
std::unordered_map<PyCodeObject*, uint32_t> g_codes;  // code object -> id (0: not the decoder's)
uint32_t g_nextCode = 1;
uint32_t g_previous = 0;
std::string g_scratch;

uint32_t CodeId(PyCodeObject* code) {
  auto it = g_codes.find(code);
  if (it != g_codes.end()) return it->second;
  uint32_t id = 0;
  if (PyUnicode_Compare(code->co_filename, g_filename) == 0) id = g_nextCode++;
  Py_INCREF(code);  // kept alive, so the address is never another code's
  g_codes.emplace(code, id);
  return id;
}

int Trace(PyObject*, PyFrameObject* frame, int what, PyObject*) {
  if (what != PyTrace_LINE) return 0;
  PyCodeObject* code = PyFrame_GetCode(frame);
  const uint32_t id = CodeId(code);
  const int line = PyFrame_GetLineNumber(frame);
  Py_DECREF(code);
  if (id == 0) return 0;
  const uint32_t here = (id * 0x9E3779B1u) ^ static_cast<uint32_t>(line) * 0x85EBCA6Bu;
  ++g_counters[(here ^ g_previous) % kCounters];
  g_previous = here >> 1;
  return 0;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "decoder fuzz: %s\n", what);
  std::abort();
}

void RemoveScratch() {
  std::string command = "rm -rf '" + g_scratch + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "decoder fuzz: scratch folder left behind\n");
}

}  // namespace

// The interpreter's own allocations live until exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/ktrv-decoder-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) Fail("no scratch folder");
  g_scratch = pattern;
  std::atexit(RemoveScratch);
  Py_InitializeEx(0);
  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* folder = PyUnicode_FromString(KTRV_DECODER_DIR);
  PyList_Insert(path, 0, folder);
  Py_DECREF(folder);
  PyObject* module = PyImport_ImportModule("decode_job");
  if (!module) {
    PyErr_Print();
    Fail("the decoder does not import");
  }
  g_main = PyObject_GetAttrString(module, "main");
  g_filename = PyObject_GetAttrString(module, "__file__");
  if (!g_main || !g_filename) Fail("the decoder has no main()");
  // A fault report is the one whose errors hold an entry without an offset
  // that names a decoder fault (a job's own text may say anything).
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* done = PyRun_String(
      "import json\n"
      "def faulted(path):\n"
      "    with open(path) as f:\n"
      "        report = json.load(f)\n"
      "    return any(e.get('offset') is None and str(e.get('message', '')).startswith('decoder fault:')\n"
      "               for e in report.get('errors', []))\n",
      Py_file_input, globals, globals);
  g_faulted = done ? PyDict_GetItemString(globals, "faulted") : nullptr;
  if (!g_faulted) Fail("no report check");
  Py_INCREF(g_faulted);
  Py_XDECREF(done);
  PyEval_SetTrace(Trace, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string job = g_scratch + "/job.prn", report = g_scratch + "/job.json", out = g_scratch + "/out";
  FILE* f = std::fopen(job.c_str(), "wb");
  if (!f) Fail("no job file");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::remove(report.c_str());

  g_previous = 0;
  PyObject* argv = Py_BuildValue("[sssss]", job.c_str(), "--json", report.c_str(), "--out", out.c_str());
  PyObject* result = PyObject_CallOneArg(g_main, argv);
  Py_DECREF(argv);
  if (!result) {
    PyErr_Print();
    Fail("an exception escaped the decoder's main()");
  }
  const long status = PyLong_AsLong(result);
  Py_DECREF(result);
  if (status != 0 && status != 1) Fail("the decoder read a job file it was given as unreadable");

  PyObject* path = PyUnicode_FromString(report.c_str());
  PyObject* faulted = PyObject_CallOneArg(g_faulted, path);
  Py_DECREF(path);
  if (!faulted) {
    PyErr_Print();
    Fail("no readable report written");
  }
  const int isFault = PyObject_IsTrue(faulted);
  Py_DECREF(faulted);
  if (isFault) {
    const std::string show = "cat '" + report + "' >&2";
    if (std::system(show.c_str()) != 0) std::fprintf(stderr, "decoder fuzz: report not shown\n");
    Fail("the decoder reported a fault of its own");
  }
  return 0;
}
