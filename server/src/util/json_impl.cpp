// The one translation unit that compiles Boost.JSON (header-only use, no extra library).
#include <boost/json/src.hpp>
