import { Component } from '@angular/core';

// Placeholder: the route's target until this screen is built.
@Component({
  selector: 'app-home',
  template: '',
})
export class HomeComponent {}
