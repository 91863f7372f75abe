/*
 * Parses a command's arguments against options registered with Flag and Value, prints the
 * command's help, and checks common value forms. Parse walks argv once. Operands, including
 * negative numbers and everything after "--", are collected, and each option is found by name or
 * alias. Flags run their callback, while value options hand their text to a taker. An unknown
 * option, a repeat or a contradicting pair stops parsing and puts the usage status in `exit`. The
 * Take* helpers and CheckWindowsFile return false with a sentence in `error`, which Parse prefixes
 * with the option's name; Tenths formats tenths of a millimetre for those messages.
 */
#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/WinTypes.h"

namespace ktrvcli {

namespace {

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

}  // namespace

Command::Command(std::string name, std::string purpose, std::string operands)
    : m_name(std::move(name)), m_purpose(std::move(purpose)), m_operands(std::move(operands)) {}

// A set `flag` callback is what Parse uses to tell a flag from a value option; Value leaves it
// empty and stores `take` instead.
void Command::Flag(const std::string& name, const std::string& help, std::function<void()> on) {
  m_options.push_back(Option{name, {}, help, std::move(on), {}, {}});
}

void Command::Value(const std::string& name, const std::string& metavar, const std::string& help, Taker take) {
  m_options.push_back(Option{name, metavar, help, {}, std::move(take), {}});
}

// Attaches the alias to each option with that name; an alias for a name not yet registered is
// dropped.
void Command::Alias(const std::string& alias, const std::string& name) {
  for (Option& o : m_options)
    if (o.name == name) o.aliases.push_back(alias);
}

// Matches names and aliases alike, and the first registered option that matches wins.
const Command::Option* Command::Find(const std::string& name) const {
  for (const Option& o : m_options) {
    if (o.name == name) return &o;
    for (const std::string& a : o.aliases)
      if (a == name) return &o;
  }
  return nullptr;
}

// Usage adds the --help hint and returns kUsage; Fail prints only the message and returns
// kRefused. Both flush stdout first so earlier output stays in order.
int Command::Usage(const std::string& message) const {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n(%s --help shows the options)\n", m_name.c_str(), message.c_str(), m_name.c_str());
  return kUsage;
}

int Command::Fail(const std::string& message) const {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", m_name.c_str(), message.c_str());
  return kRefused;
}

void Command::PrintHelp() const {
  std::printf("usage: %s [options]%s%s\n\n%s\n", m_name.c_str(), m_operands.empty() ? "" : " ", m_operands.c_str(),
              m_purpose.c_str());
  std::printf("\noptions:\n");
  std::size_t width = 0;
  auto label = [](const Option& o) {
    std::string text;
    for (const std::string& a : o.aliases) text += a + ", ";
    text += o.name;
    if (!o.metavar.empty()) text += " " + o.metavar;
    return text;
  };
  // The label column is as wide as the longest label, and never narrower than "--help", so every
  // help text starts in the same column.
  for (const Option& o : m_options) width = std::max(width, label(o).size());
  width = std::max(width, std::string("--help").size());
  for (const Option& o : m_options) {
    // Help texts may hold line breaks; later lines line up under the first.
    std::string help = o.help;
    std::string indent(width + 4, ' ');
    // After each line break, width + 4 spaces are inserted (2 leading, the label width, then a
    // 2-space gap). The next search starts past that inserted indent, so a width of 20 indents
    // continuation lines by 24 spaces.
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + indent.size() + 1))
      help.insert(at + 1, indent);
    std::printf("  %-*s  %s\n", static_cast<int>(width), label(o).c_str(), help.c_str());
  }
  std::printf("  %-*s  %s\n", static_cast<int>(width), "--help", "show this help and exit");
  for (const std::string& note : m_notes) std::printf("\n%s\n", note.c_str());
  if (!m_examples.empty()) std::printf("\nexample%s:\n", m_examples.size() > 1 ? "s" : "");
  for (const std::string& e : m_examples) std::printf("  %s\n", e.c_str());
}

// Returns true only when every argument is taken and the operand count is within limits; otherwise
// `exit` holds kDone after help or the usage status. m_given records each option as it was
// written.
bool Command::Parse(int argc, char** argv, std::vector<std::string>& operands, int& exit) {
  bool optionsEnd = false;
  m_given.clear();
  struct Given {
    std::string name, written, value;  // the option's name, as the user wrote it, its value
  };
  std::vector<Given> given;
  // An option given a second time would silently take the place of the first.
  auto twice = [&](const Option& o, const std::string& written, const std::string& value) {
    if (std::find(m_repeatable.begin(), m_repeatable.end(), o.name) != m_repeatable.end()) return false;
    for (const Given& g : given) {
      if (g.name != o.name) continue;
      std::string said = written + " is given twice";
      if (g.written != written) said += " (as " + g.written + " before)";
      // Example: "--out a --out b" gives "--out is given twice: 'a', then 'b'; give it once", and
      // an alias adds "(as ALIAS before)".
      if (!o.flag) said += ": " + Quoted(g.value) + ", then " + Quoted(value);
      exit = Usage(said + "; give it once");
      return true;
    }
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only the first "--" ends the options; a later "--" is kept as an operand.
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
      continue;
    }
    // A negative number ("-0.5,0,0") is a value, not an option.
    const bool number = a.size() > 1 && a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
    // A lone "-" and an empty argument are operands too.
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-" || number) {
      operands.push_back(a);
      continue;
    }
    if (a == "--help" || a == "-h") {
      PrintHelp();
      exit = kDone;
      return false;
    }
    // --name=value is taken as --name value.
    std::string name = a, value;
    bool inlineValue = false;
    // Only long options may carry "=value"; "-x=1" is looked up whole and reported as unknown
    // unless registered that way.
    if (std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const Option* o = Find(name);
    if (!o) {
      exit = Usage("unknown option " + name);
      return false;
    }
    if (o->flag) {
      if (inlineValue) {
        exit = Usage(name + " takes no value");
        return false;
      }
      for (const auto& [a, b] : m_exclusive) {
        // For a pair holding this flag, `other` is its partner; otherwise `other` is the flag's
        // own name, which the check below skips.
        const std::string& other = o->name == a ? b : o->name == b ? a : o->name;
        for (const Given& g : given)
          if (other != o->name && g.name == other) {
            exit = Usage(g.written + " and " + name + " contradict each other; give one of them");
            return false;
          }
      }
      if (twice(*o, name, value)) return false;
      given.push_back({o->name, name, value});
      m_given.push_back(name);
      // The callback runs at once, in argument order, before later arguments are read.
      o->flag();
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        exit = Usage(name + " needs a value (" + o->metavar + ")");
        return false;
      }
      // The next argument is taken as the value even when it begins with '-'.
      value = argv[++i];
    }
    // Checking for a repeat before calling the taker keeps a refused second value from being
    // applied. A taker's error is prefixed with the registered name, even when an alias was
    // written.
    if (twice(*o, name, value)) return false;
    std::string error;
    if (!o->take(value, error)) {
      exit = Usage(o->name + ": " + error);
      return false;
    }
    given.push_back({o->name, name, value});
    m_given.push_back(name);
  }
  const int n = static_cast<int>(operands.size());
  if (n < m_minOperands) {
    exit = Usage(m_operands.empty() ? "too few arguments" : "missing " + m_operands);
    return false;
  }
  // A negative m_maxOperands means no upper limit; the message quotes the first extra operand,
  // which is operands[m_maxOperands].
  if (m_maxOperands >= 0 && n > m_maxOperands) {
    exit = Usage(m_maxOperands == 0 ? "unexpected argument " + Quoted(operands[0])
                                    : "unexpected argument " + Quoted(operands[static_cast<std::size_t>(m_maxOperands)]));
    return false;
  }
  return true;
}

// ---- Value checks ---------------------------------------------------------------------

std::string JoinList(const std::vector<std::string>& items, const char* last) {
  // Example: {"a", "b", "c"} with " or " gives "a, b or c"; a single item stands alone, and an
  // empty list gives "".
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : ", ";
    out += items[i];
  }
  return out;
}

bool TakeChoice(const std::string& value, const std::vector<std::string>& choices, int& index, std::string& error) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i] == value) {
      index = static_cast<int>(i);
      return true;
    }
  error = Quoted(value) + " is not one of " + JoinList(choices, " or ");
  return false;
}

bool TakeWhole(const std::string& value, long low, long high, long& out, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(value.c_str(), &end, 10);
  // An empty value is refused explicitly, and the whole text must be consumed; errno catches
  // overflow of long.
  if (value.empty() || *end != 0 || errno != 0 || v < low || v > high) {
    error = Quoted(value) + " is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  out = v;
  return true;
}

namespace {

// Millimetres with at most one decimal, as tenths; false for anything else.
bool ParseTenths(const std::string& text, long& tenths) {
  // Accepts only digits with an optional single decimal digit and no sign, so "101.6" gives 1016,
  // while "5.", ".5", "-1" and "1.25" are refused.
  std::size_t i = 0;
  long whole = 0, fraction = 0;
  int digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) whole = whole * 10 + (text[i++] - '0'), ++digits;
  if (digits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    fraction = text[i++] - '0';
  }
  if (i != text.size()) return false;
  tenths = whole * 10 + fraction;
  return true;
}

}  // namespace

bool TakeTenths(const std::string& value, long lowTenths, long highTenths, long& out, std::string& error) {
  long v = 0;
  if (!ParseTenths(value, v) || v < lowTenths || v > highTenths) {
    error = Quoted(value) + " is not a length from " + Tenths(lowTenths) + " to " + Tenths(highTenths) +
            " mm (at most one decimal)";
    return false;
  }
  out = v;
  return true;
}

bool TakeSize(const std::string& value, long& width, long& length, std::string& error) {
  const std::size_t x = value.find('x');
  // Splits at the first 'x', so "101.6x152.4" gives width 1016 and length 1524 tenths.
  if (x == std::string::npos || !ParseTenths(value.substr(0, x), width) || !ParseTenths(value.substr(x + 1), length)) {
    error = Quoted(value) + " is not WIDTHxLENGTH in millimetres (for example 101.6x152.4)";
    return false;
  }
  if (width <= 0 || length <= 0) {
    error = Quoted(value) + " has a side of 0 mm: no paper is that size";
    return false;
  }
  // A size too large for any paper is left to the printer's limits, which
  // name the range it takes.
  return true;
}

bool CheckJobOutput(const std::string& value, std::string& error) {
  return CheckWindowsFile(value, "job.prn", "the job file", error);
}

bool CheckWindowsFile(const std::string& value, const std::string& example, const std::string& what,
                      std::string& error) {
  // A Windows path with its drive ("C:\job.prn") or a share's
  // ("\\server\share\job.prn"); a path of this machine ("/tmp/job.prn",
  // "build/job.prn") is none.
  const bool windows = (value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' &&
                        (value[2] == '\\' || value[2] == '/')) ||
                       (value.size() > 2 && value[0] == '\\' && value[1] == '\\');
  if (!windows) {
    error = (value.empty() ? "needs" : Quoted(value) + " is not a Windows path: give") +
            std::string(" a Windows path inside the sandbox, such as 'C:\\") + example +
            "' (C:\\ is the sandbox's folder C)";
    return false;
  }
  // One that ends in a separator names a folder ("C:\", "C:\jobs\"), never the file.
  if (value.back() == '\\' || value.back() == '/') {
    error = Quoted(value) + " names a folder, not " + what + ": give the file's name in it, such as '" + value +
            example + "'";
    return false;
  }
  // A share's path names its server, the share and a file in it
  // ("\\server\share\job.prn"); "\\server" or "\\server\share" alone names no file.
  if (value[0] == '\\') {
    // `share` is the separator ending the server name and `name` the one ending the share name. In
    // "\\server\share\job.prn" they sit at 8 and 14, while share == 2 (no server) or name == share
    // + 1 (no share name) leaves nothing.
    const std::size_t share = value.find_first_of("\\/", 2);
    const std::size_t name = share == std::string::npos ? share : value.find_first_of("\\/", share + 1);
    if (share == 2 || name == std::string::npos || name == share + 1) {
      error = Quoted(value) + " names no file on a share: give \\\\SERVER\\SHARE\\FILE, such as '\\\\server\\share\\" +
              example + "'";
      return false;
    }
  }
  // The platform refuses these in a file or folder name (the drive's colon aside).
  if (const std::size_t at = value.find_first_of("<>:\"|?*", 2); at != std::string::npos) {
    error = Quoted(value) + " holds '" + value.substr(at, 1) +
            "': a Windows file or folder name takes none of < > : \" | ? *";
    return false;
  }
  return true;
}

// ---- Errors and numbers ---------------------------------------------------------------

std::string Tenths(long tenths) {
  // The sign is taken off before splitting, so -15 gives "-1.5" and 5 gives "0.5".
  const char* sign = tenths < 0 ? "-" : "";
  const long v = tenths < 0 ? -tenths : tenths;
  return sign + std::to_string(v / 10) + "." + std::to_string(v % 10);
}

}  // namespace ktrvcli
