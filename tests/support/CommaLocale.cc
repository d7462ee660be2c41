/*
 * Switches the process's global C++ locale and its C locale on construction, and puts both back on
 * destruction. The C++ side needs only a facet; the C side uses a folder built on the first
 * construction, shared by later objects and found through LOCPATH. A failure on the C side does
 * not throw: its reason is kept as text and the C++ side stays switched.
 */
#include "CommaLocale.hh"

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kSource = "de_DE";
constexpr const char* kName = "de_DE.UTF-8";

class CommaPunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character's numeric value is the group size, so 1234567 is written 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

// The folder with the built locale, made on first use and removed when the
// process ends; empty with the reason when it cannot be made.
class BuiltLocale {
 public:
  static const BuiltLocale& Get() {
    static const BuiltLocale built;
    return built;
  }
  ~BuiltLocale() {
    std::error_code ignored;
    if (!theDir.empty()) std::filesystem::remove_all(theDir, ignored);
  }
  std::string theDir;
  std::string theProblem;

 private:
  BuiltLocale() {
    const std::filesystem::path source =
        std::filesystem::path("/usr/share/i18n/locales") / kSource;
    if (!std::filesystem::exists(source)) {
      theProblem = source.string() + " is missing (Debian package locales)";
      return;
    }
    std::string dir =
        (std::filesystem::temp_directory_path() / "scoremerge-locale-XXXXXX")
            .string();
    if (mkdtemp(dir.data()) == nullptr) {
      theProblem = "cannot make a temporary folder for the locale";
      return;
    }
    const std::string command = std::string("localedef -i ") + kSource +
                                " -f UTF-8 '" + dir + "/" + kName +
                                "' >/dev/null 2>&1";
    // localedef can report warnings with a non-zero status and still build
    // the locale: whether setlocale takes it is what counts.
    if (std::system(command.c_str()) == -1) {
      theProblem = "cannot run localedef";
    }
    // Kept even when localedef could not be run, so that the destructor still removes the folder.
    theDir = dir;
  }
};

}  // namespace

// The new locale owns the facet and deletes it. The C locale's name is copied into a string
// because a later setlocale may overwrite the one returned here.
CommaLocale::CommaLocale()
    : theSavedGlobal(std::locale::global(
          std::locale(std::locale::classic(), new CommaPunct))),
      theSavedC(std::setlocale(LC_ALL, nullptr)) {
  if (const char* locPath = std::getenv("LOCPATH")) {
    theHadLocPath = true;
    theSavedLocPath = locPath;
  }
  const BuiltLocale& built = BuiltLocale::Get();
  theCProblem = built.theProblem;
  if (theCProblem.empty()) {
    // Has to come before setlocale, which looks under LOCPATH for a folder named kName.
    setenv("LOCPATH", built.theDir.c_str(), 1);
    if (std::setlocale(LC_ALL, kName) == nullptr) {
      theCProblem = std::string("the C library does not take the built ") +
                    kName + " locale";
    }
  }
  if (theCProblem.empty() && !CLocaleHasComma()) {
    theCProblem = std::string(kName) + " has no comma decimal point";
  }
}

CommaLocale::~CommaLocale() {
  std::setlocale(LC_ALL, theSavedC.c_str());
  if (theHadLocPath) {
    setenv("LOCPATH", theSavedLocPath.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  std::locale::global(theSavedGlobal);
}

// snprintf takes its decimal point from the C locale, not from the C++ one, so this tests the C
// side alone.
bool CommaLocale::CLocaleHasComma() const {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 2.5);
  return std::string(text) == "2,5";
}
