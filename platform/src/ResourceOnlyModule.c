/* A resource-only module carries no code; its resources live in .rsrc. */
typedef int ResourceOnlyModule;
