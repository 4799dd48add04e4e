#include "gui/subscriptions/basic_subscription.hpp"
