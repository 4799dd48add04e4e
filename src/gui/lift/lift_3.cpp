// The lifts of the carriers whose row in the root message leaves 3 over five.
#define RDV_LIFT_SLICE 3
#include "gui/lift/lift_slice.inc"
