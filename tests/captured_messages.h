// The captured message channels now live in test_support.h with the other
// shared test helpers; this name stays only for the chess tests, which still
// include it. Include test_support.h instead.
#pragma once

#include "test_support.h"
