#include "gui/host/host.hpp"
