export function greeting() {
  return 'Module chargé depuis ' + location.origin;
}
