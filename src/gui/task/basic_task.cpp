#include "gui/task/basic_task.hpp"
