#include "core/search.h"
