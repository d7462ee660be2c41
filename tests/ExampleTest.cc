/*
 * Holds one empty test, which passes once the includes compile.
 */
#include <gtest/gtest.h>
#include <sstream>
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
TEST(X, Y) {}
