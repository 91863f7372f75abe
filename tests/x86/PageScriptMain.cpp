// ktrv-pagescript: prints the page script (PageScript.h) on the sample
// colour printer and copies the job file out, so that the jobs of the
// 64-bit and the 32-bit x86 build can be compared.
//   ktrv-pagescript --prepare JOB-DIR          (64-bit build)
//   ktrv-pagescript JOB-DIR SANDBOX-DIR JOB-FILE
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "PageScript.h"
#include "platform/Control.h"

int main(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
    if (!pagescript::PrepareJobFolder(argv[2], error)) {
      std::fprintf(stderr, "ktrv-pagescript: %s\n", error.c_str());
      return 1;
    }
    std::printf("job prepared in %s\n", argv[2]);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: ktrv-pagescript --prepare JOB-DIR\n       ktrv-pagescript JOB-DIR SANDBOX-DIR JOB-FILE\n");
    return 2;
  }
  const std::u16string jobFile = u"C:\\Jobs\\pagescript.prn";
  ktrvprint::PreparedJob job;
  if (!pagescript::OpenPreparedJob(argv[1], argv[2], job, error) || !pagescript::PrintScript(job, jobFile, {}, error)) {
    std::fprintf(stderr, "ktrv-pagescript: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::copy_file(platform::MapPath(jobFile), argv[3], std::filesystem::copy_options::overwrite_existing,
                             ec);
  platform::ShutdownProcess();
  if (ec) {
    std::fprintf(stderr, "ktrv-pagescript: cannot copy the job: %s\n", ec.message().c_str());
    return 1;
  }
  std::printf("%zu bytes, %s bit build\n", static_cast<std::size_t>(std::filesystem::file_size(argv[3])),
              sizeof(void*) == 8 ? "64" : "32");
  return 0;
}
