// The close codes that end a viewer's connection on purpose, shared by the host and the page.
export const hostStoppedCode = 1001;
// One viewer more than the host allows: the page says so and waits for the person to try again.
export const viewerLimitCode = 4001;
