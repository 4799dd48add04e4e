// The lifts of the carriers whose row in the root message leaves 4 over five.
#define RDV_LIFT_SLICE 4
#include "gui/lift/lift_slice.inc"
