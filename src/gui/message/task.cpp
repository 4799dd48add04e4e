#include "gui/message/task.hpp"
