import { Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router, RouterLink } from '@angular/router';
import { ImagePlus, LucideAngularModule } from 'lucide-angular';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { Category, Location, ProductInput } from '../../core/models';
import { TOAST_ICONS, Toast, ToastKind } from '../../core/toast';
import { ToastCardComponent, ToastTitles } from '../../shared/toast-card.component';
import { readChosenPicture } from '../../core/chosen-picture';

const LISTS_FAILED = 'Impossible de charger les listes.';
const PRODUCT_FAILED = 'Impossible de charger le produit.';
const REQUIRED_MISSING = 'Code, nom et catégorie sont obligatoires.';
const DUPLICATE_CODE = 'Un produit avec ce code existe déjà. Veuillez choisir un autre code.';
const SAVE_FAILED = "Erreur lors de l'enregistrement.";
const CREATED = 'Produit créé avec succès.';
const UPDATED = 'Produit mis à jour avec succès.';
// The back end's refusal of a code already used.
const DUPLICATE_CODE_FAILURE = 'UNIQUE constraint failed: products.code';

export const UNIT_OPTIONS = [
  { value: 'piece', label: 'Pièce' },
  { value: 'carton', label: 'Carton' },
  { value: 'lot', label: 'Lot' },
  { value: 'boite', label: 'Boîte' },
  { value: 'paquet', label: 'Paquet' },
  { value: 'unite', label: 'Unité' },
] as const;

/** The decimal integer at the start of the route parameter (blanks and one sign allowed), or null. */
export function parseProductId(param: string | null): number | null {
  if (param === null || param === 'new') return null;
  const id = Number.parseInt(param, 10);
  return Number.isNaN(id) ? null : id;
}

/** The trimmed text, or null when nothing remains. */
function optionalText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** Creates a product or edits one: its thirteen data fields, then its one picture. */
@Component({
  selector: 'app-product-form',
  imports: [FormsModule, RouterLink, LucideAngularModule, ToastCardComponent],
  templateUrl: './product-form.component.html',
})
export class ProductFormComponent {
  private readonly data = inject(DataService);
  private readonly router = inject(Router);
  readonly toast = new Toast();
  readonly toastTitles: ToastTitles = { success: 'Succès', error: 'Erreur', warning: 'Attention', info: 'Info' };
  readonly message = this.toast.message;
  readonly messageKind = this.toast.messageKind;

  readonly id = signal<number | null>(parseProductId(inject(ActivatedRoute).snapshot.paramMap.get('id')));
  // In edit mode nothing may be saved before the product has been read: a save over blank
  // fields would overwrite its category, unit, minimum and picture.
  readonly productLoaded = signal(false);
  readonly categories = signal<Category[]>([]);
  readonly locations = signal<Location[]>([]);
  readonly imagePreview = signal<string | null>(null);
  readonly loading = signal(false);
  readonly error = signal<string | null>(null);

  code = '';
  name = '';
  category_id: number | null = null;
  unit = 'piece';
  reference_interne = '';
  barcode = '';
  brand_manufacturer = '';
  conditionnement = '';
  stock_minimum: number | null = 0;
  default_location_id: number | null = null;
  description_short = '';
  description_long = '';
  notes_internes = '';

  readonly unitOptions = UNIT_OPTIONS;
  readonly ImagePlus = ImagePlus;
  readonly ErrorIcon = TOAST_ICONS.error;

  readonly canSave = computed(() => !this.loading() && (this.id() === null || this.productLoaded()));

  constructor() {
    void this.loadRefs();
    const id = this.id();
    if (id !== null) void this.loadProduct(id);
  }

  async loadRefs(): Promise<void> {
    try {
      const [categories, locations] = await Promise.all([this.data.categoriesList(), this.data.locationsList()]);
      // Only an empty category is filled, so the product's own wins whichever load ends first.
      if (this.category_id === null && categories.length > 0) this.category_id = categories[0].id;
      this.categories.set(categories);
      this.locations.set(locations);
    } catch {
      this.error.set(LISTS_FAILED);
    }
  }

  async loadProduct(id: number): Promise<void> {
    this.loading.set(true);
    try {
      const detail = await this.data.productGet(id);
      if (detail) {
        const p = detail.product;
        this.code = p.code;
        this.name = p.name;
        this.category_id = p.category_id;
        this.unit = p.unit;
        this.reference_interne = p.reference_interne ?? '';
        this.barcode = p.barcode ?? '';
        this.brand_manufacturer = p.brand_manufacturer ?? '';
        this.conditionnement = p.conditionnement ?? '';
        this.stock_minimum = p.stock_minimum;
        this.default_location_id = p.default_location_id;
        this.description_short = p.description_short ?? '';
        this.description_long = p.description_long ?? '';
        this.notes_internes = p.notes_internes ?? '';
        this.imagePreview.set(detail.image_data_url ?? null);
        this.productLoaded.set(true);
      }
    } catch {
      this.error.set(PRODUCT_FAILED);
    } finally {
      this.loading.set(false);
    }
  }

  showToast(text: string, kind: ToastKind = 'info'): void {
    this.toast.show(text, kind);
  }

  onImageChange(event: Event): void {
    readChosenPicture(event, (dataUrl) => this.imagePreview.set(dataUrl));
  }

  removeImage(): void {
    this.imagePreview.set(null);
  }

  async submit(): Promise<void> {
    if (!this.canSave()) return;
    const category = this.category_id;
    if (this.code.trim() === '' || this.name.trim() === '' || category === null) {
      this.error.set(REQUIRED_MISSING);
      return;
    }
    this.loading.set(true);
    this.error.set(null);
    const fields: ProductInput = {
      code: this.code.trim(),
      name: this.name.trim(),
      reference_interne: optionalText(this.reference_interne),
      barcode: optionalText(this.barcode),
      category_id: category,
      brand_manufacturer: optionalText(this.brand_manufacturer),
      unit: this.unit,
      conditionnement: optionalText(this.conditionnement),
      stock_minimum: this.stock_minimum,
      default_location_id: this.default_location_id,
      description_short: optionalText(this.description_short),
      description_long: optionalText(this.description_long),
      notes_internes: optionalText(this.notes_internes),
    };
    const creating = this.id() === null;
    try {
      let id = this.id();
      if (id !== null) {
        await this.data.productUpdate(id, fields);
      } else {
        id = await this.data.productCreate(fields);
        // The product exists from here on: a retry after a failed picture must update it, not
        // create it again under the same code.
        this.id.set(id);
        this.productLoaded.set(true);
      }
      await this.data.productSetImage(id, this.imagePreview());
      this.showToast(creating ? CREATED : UPDATED, 'success');
      void this.router.navigateByUrl('/products');
    } catch (failure) {
      const text = failureText(failure, SAVE_FAILED);
      const message = text.includes(DUPLICATE_CODE_FAILURE) ? DUPLICATE_CODE : text;
      this.error.set(message);
      this.showToast(message, 'error');
    } finally {
      this.loading.set(false);
    }
  }
}
