#include "gui/task/task.hpp"
