#include "db/TableStore.h"
