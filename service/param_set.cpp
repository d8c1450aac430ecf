#include "param_set.h"
