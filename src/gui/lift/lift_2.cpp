// The lifts of the carriers whose row in the root message leaves 2 over five.
#define RDV_LIFT_SLICE 2
#include "gui/lift/lift_slice.inc"
