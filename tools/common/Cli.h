// What every command of the system shares: one option parser with --help,
// one meaning of the exit status, one wording of usage errors, and the
// causes of platform errors in words (Sandbox.h adds the sandbox a command
// works in).
//
// Exit status: 0 done; 1 the input or the printer refused (a message on
// standard error says what and why); 2 the command line is wrong (the
// message names the option and what it accepts). --help writes what the
// command does, its options and an example to standard output and exits 0.
// An argument that starts with '-' is always an option (a file name that
// starts with '-' follows "--"). An option is given once unless it is
// marked repeatable: a second one is a usage error, never taking the
// first's place unsaid.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HostFile.h"
#include "platform/WinTypes.h"

namespace ktrvcli {

enum Exit : int { kDone = 0, kRefused = 1, kUsage = 2 };

class Command {
 public:
  // `operands` names what follows the options in the synopsis ("IMAGE.png...");
  // empty when the command takes none.
  Command(std::string name, std::string purpose, std::string operands = {});

  // An option without a value.
  void Flag(const std::string& name, const std::string& help, std::function<void()> on);
  // An option with a value; `take` returns false with `error` saying what the
  // option accepts (the option's name is put in front of it).
  using Taker = std::function<bool(const std::string& value, std::string& error)>;
  void Value(const std::string& name, const std::string& metavar, const std::string& help, Taker take);
  // A second name of an option (short forms such as -i).
  void Alias(const std::string& alias, const std::string& name);
  // Two flags that contradict each other: giving both is a usage error.
  void Exclusive(const std::string& name, const std::string& other) { m_exclusive.emplace_back(name, other); }
  // An option that may be given more than once (each value is taken). Any
  // other given twice is a usage error, never the last one silently winning.
  void Repeatable(const std::string& name) { m_repeatable.push_back(name); }
  // Operand counts: at least `min`, at most `max` (-1: any).
  void Operands(int min, int max) { m_minOperands = min, m_maxOperands = max; }
  // Lines of the help after the options (an example, notes).
  void Example(const std::string& line) { m_examples.push_back(line); }
  void Note(const std::string& line) { m_notes.push_back(line); }

  // True to run, with the operands in `operands`. Otherwise `exit` is the
  // status to end with: 0 after --help, 2 after a usage error (reported).
  bool Parse(int argc, char** argv, std::vector<std::string>& operands, int& exit);

  const std::string& Name() const { return m_name; }
  // After Parse: the options given, as the user wrote them, in order.
  const std::vector<std::string>& Given() const { return m_given; }
  // "NAME: message" on standard error; returns 2 (usage) or 1 (refused).
  int Usage(const std::string& message) const;
  int Fail(const std::string& message) const;
  void PrintHelp() const;

 private:
  struct Option {
    std::string name, metavar, help;
    std::function<void()> flag;
    Taker take;
    std::vector<std::string> aliases;
  };
  const Option* Find(const std::string& name) const;

  std::string m_name, m_purpose, m_operands;
  std::vector<Option> m_options;
  std::vector<std::pair<std::string, std::string>> m_exclusive;
  std::vector<std::string> m_repeatable, m_given;
  std::vector<std::string> m_examples, m_notes;
  int m_minOperands = 0, m_maxOperands = 0;
};

// ---- Value checks with the shared wording ---------------------------------------------

// One of `choices`; `index` receives its position.
bool TakeChoice(const std::string& value, const std::vector<std::string>& choices, int& index, std::string& error);
// A whole decimal number within [low, high].
bool TakeWhole(const std::string& value, long low, long high, long& out, std::string& error);
// A length in millimetres with at most one decimal, as tenths of a millimetre.
bool TakeTenths(const std::string& value, long lowTenths, long highTenths, long& out, std::string& error);
// WIDTHxLENGTH in millimetres (one decimal at most), as tenths; both sides
// above 0, and not checked against any paper's limits.
bool TakeSize(const std::string& value, long& width, long& length, std::string& error);
// --output WINPATH of a job file: a Windows path with its drive (a path of
// the sandbox) or a share's (\\SERVER\SHARE\FILE), naming a file rather than a
// folder, without a character the platform refuses in a name (< > : " | ? *).
bool CheckJobOutput(const std::string& value, std::string& error);
// The same checks of any file a Windows path names: `example` is a file name
// the messages suggest ("job.prn"), `what` what the file is ("the job file").
bool CheckWindowsFile(const std::string& value, const std::string& example, const std::string& what,
                      std::string& error);
// "a, b, c" / "a, b or c".
std::string JoinList(const std::vector<std::string>& items, const char* last = ", ");

// ---- Errors and numbers ---------------------------------------------------------------

// The cause behind a platform error code, in words ("out of memory"); these
// two come with ktrvcommand (CommandFailure.cpp), which links the platform.
std::string ErrorText(DWORD code);
// " (cause)" for a nonzero code, else empty.
std::string Because(DWORD code);
// Tenths as "210.0".
std::string Tenths(long tenths);

}  // namespace ktrvcli
