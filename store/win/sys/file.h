// flock() on Windows (store/win/posix_win.h).
#pragma once
#include "store/win/posix_win.h"
