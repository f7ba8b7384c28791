// The ids of the six preset characters, in their order.
export const presetIds = ["vector", "harbor", "summit", "flint", "maple", "ember"];
