// The lifts of the carriers whose row in the root message leaves 0 over five.
#define RDV_LIFT_SLICE 0
#include "gui/lift/lift_slice.inc"
