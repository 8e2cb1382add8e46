import { defineConfig } from 'vitest/config';

// Time limits only end a test that would never end: on a loaded machine (`make test-load`) a test
// of a screen can take well over vitest's default of 5 s.
export default defineConfig({
  test: {
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
