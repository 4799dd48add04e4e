// The lifts of the carriers whose row in the root message leaves 1 over five.
#define RDV_LIFT_SLICE 1
#include "gui/lift/lift_slice.inc"
