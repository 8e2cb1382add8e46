import { Directive, ElementRef, OnDestroy, inject } from '@angular/core';

/**
 * Empties a form when its screen goes. The web view never frees a form element once it has stood
 * in the page, nor what the form still holds then: emptied, it keeps only the element itself.
 */
@Directive({ selector: 'form' })
export class EmptiedFormDirective implements OnDestroy {
  private readonly form: HTMLFormElement = inject(ElementRef).nativeElement;

  ngOnDestroy(): void {
    this.form.replaceChildren();
  }
}
