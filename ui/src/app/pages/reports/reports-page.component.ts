import { Component } from '@angular/core';

// Placeholder: the route's target until this screen is built.
@Component({
  selector: 'app-reports-page',
  template: '',
})
export class ReportsPageComponent {}
