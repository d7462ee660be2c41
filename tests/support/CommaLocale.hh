// Puts the whole process under a comma-decimal locale for the lifetime of
// the object, to show that nothing we read or write depends on it. The
// global C++ locale gets a numpunct facet of our own (comma for the
// decimal point, dots grouping thousands), so that no installed locale is
// needed for it; the C locale becomes a German one that is built once per
// process with localedef into a temporary folder, where the machine has
// the locale sources and localedef.
#ifndef CommaLocale_hh
#define CommaLocale_hh

#include <locale>
#include <string>

class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether the C locale writes 2.5 as 2,5 now.
  bool CLocaleHasComma() const;
  // Why it does not, for the test log; empty when it does.
  const std::string& CLocaleProblem() const { return theCProblem; }

 private:
  std::locale theSavedGlobal;
  std::string theSavedC;
  bool theHadLocPath = false;
  std::string theSavedLocPath;
  std::string theCProblem;
};

#endif
